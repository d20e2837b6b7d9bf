// ---- start ----
wireFlags();
wireTabs();
wireLogin();
wireRecording();
wireFollowups();
wireMeetings();
wireTasks();
wirePicker();
wireSettings();
wireKeys();
wireModelEvents();
invoke('model_ready').then((ready) => {
  if (ready === false) banner(t('model_dl', null), 0);
}).catch(() => {});
wireReady();
refresh().catch(() => {}).then(() => {
  poll();
  openReady();
});
