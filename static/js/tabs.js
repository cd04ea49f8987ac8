// The tab strip: one tab selected, arrow keys move between tabs, the selected
// tab is kept in the address's fragment so a reload shows the same tab.

const handlers = new Map();
let tabs = [];

function nameOf(tab) {
  return tab.id.replace(/^tab-/, "");
}

export function selectTab(name, { focus = false } = {}) {
  const target = tabs.find((tab) => nameOf(tab) === name) || tabs[0];
  for (const tab of tabs) {
    const selected = tab === target;
    tab.setAttribute("aria-selected", String(selected));
    tab.tabIndex = selected ? 0 : -1;
    document.getElementById(tab.getAttribute("aria-controls")).hidden = !selected;
  }
  if (focus) target.focus();
  const selectedName = nameOf(target);
  if (location.hash !== `#${selectedName}`) history.replaceState(null, "", `#${selectedName}`);
  const onShow = handlers.get(selectedName);
  if (onShow) onShow();
}

export function onTabShown(name, handler) {
  handlers.set(name, handler);
}

export function currentTab() {
  const tab = tabs.find((t) => t.getAttribute("aria-selected") === "true");
  return tab ? nameOf(tab) : "";
}

export function initTabs(tablist) {
  tabs = [...tablist.querySelectorAll('[role="tab"]')];
  for (const tab of tabs) tab.addEventListener("click", () => selectTab(nameOf(tab)));
  tablist.addEventListener("keydown", (event) => {
    const index = tabs.indexOf(document.activeElement);
    if (index < 0) return;
    const moves = {
      ArrowRight: (index + 1) % tabs.length,
      ArrowLeft: (index - 1 + tabs.length) % tabs.length,
      Home: 0,
      End: tabs.length - 1,
    };
    if (!(event.key in moves)) return;
    event.preventDefault();
    selectTab(nameOf(tabs[moves[event.key]]), { focus: true });
  });
}

export function initialTab() {
  return location.hash.replace(/^#/, "") || "download";
}
