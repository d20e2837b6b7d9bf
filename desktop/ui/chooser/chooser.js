// ---- view: window chooser ----
function wirePicker() {}
