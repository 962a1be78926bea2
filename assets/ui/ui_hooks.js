// The shell's redraw and tab switch, reached by the tabs, dialogs and live state without importing
// the shell: imports among the interface files run one way only (app → shell → tabs → services).

const hooks = {
  refreshAllUI: () => {},
  switchTab: () => {},
};

/** Installed once by the shell when it is wired. */
export function setShellHooks(next) {
  Object.assign(hooks, next);
}

/** Redraws what depends on the state ("full" or "light"). */
export function refreshAllUI(mode = 'full') {
  hooks.refreshAllUI(mode);
}

/** Shows one tab. */
export function switchTab(tab) {
  hooks.switchTab(tab);
}
