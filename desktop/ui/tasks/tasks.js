// ---- view: tasks ----
function wireTasks() {}
async function loadTasks(quiet) {}
function renderTasks() {}
