// ---- view: meetings (list, meeting result, transcript, copy/save/share) ----
let cur = null;
function wireMeetings() {}
function renderList() {}
function renderMeeting() {}
async function loadMeetings() {}
async function openMeeting(id) {}
