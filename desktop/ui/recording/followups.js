// ---- follow-ups of the meeting this one continues, and the topic picker ----
function loadFollowups() {}
