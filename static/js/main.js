// Entry point: wires the tabs to the local service and the desktop bridge.

import { applyBridgePresence } from "./bridge.js";
import { initAboutTab, showAboutTab } from "./about_tab.js";
import { initDownloadTab } from "./download_tab.js";
import { initFilesTab, loadFiles } from "./files_tab.js";
import { initSessionTab, showSessionTab } from "./session_tab.js";
import { loadOptionTable, loadSettings } from "./settings.js";
import { initialTab, initTabs, onTabShown, selectTab } from "./tabs.js";
import { focusTask, followLogs, initTasksTab, refreshTasks } from "./tasks_tab.js";
import { setStatus } from "./dom.js";
import { initUpdateBanner } from "./update_banner.js";
import { refreshUpdateInfo } from "./update_info.js";

async function start() {
  applyBridgePresence();
  initTabs(document.querySelector('[role="tablist"]'));
  initTasksTab();
  let optionTable = [];
  try {
    optionTable = await loadOptionTable();
  } catch (error) {
    setStatus(document.getElementById("download-status"), "error", `Could not load the download options: ${error.message}`);
  }
  initDownloadTab({
    optionTable,
    onStarted: async (jobId, show) => {
      if (show) selectTab("tasks");
      await refreshTasks();
      if (show) focusTask(jobId);
    },
  });
  initSessionTab();
  initFilesTab();
  initAboutTab();
  initUpdateBanner();

  onTabShown("tasks", () => {
    followLogs();
    refreshTasks();
  });
  onTabShown("session", showSessionTab);
  onTabShown("files", loadFiles);
  onTabShown("about", showAboutTab);

  try {
    await loadSettings();
  } catch (error) {
    setStatus(document.getElementById("download-status"), "error", `Could not load your saved choices: ${error.message}`);
  }
  // Before any tab asks: the offer then shows on whichever tab opens first.
  await refreshUpdateInfo();
  selectTab(initialTab());
  refreshTasks();
  document.body.dataset.ready = "true";
}

start();
