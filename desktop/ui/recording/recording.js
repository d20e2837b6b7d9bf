// ---- view: recording (recording card, meters, recent meetings, follow-ups, topic picker) ----
function wireRecording() {}
function paint() {}
function loadRecent() {}
async function poll() {}

