// Window control through the shell: a handle per window label. Every operation
// is one shell command of the "plugin:window|" family (BRIDGE.md lists them).

import { invoke, transport, type Unlisten } from "./transport";

export type WindowTheme = "dark" | "light";

export class WindowHandle {
  constructor(readonly label: string) {}

  private call<T = void>(command: string, extra?: Record<string, unknown>): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...extra });
  }

  show = () => this.call("show");
  hide = () => this.call("hide");
  setFocus = () => this.call("set_focus");
  center = () => this.call("center");
  close = () => this.call("close");
  startDragging = () => this.call("start_dragging");
  isVisible = () => this.call<boolean>("is_visible");
  setTitle = (value: string) => this.call("set_title", { value });
  /** Logical pixels. */
  setSize = (value: { width: number; height: number }) => this.call("set_size", { value });
  /** Logical pixels. */
  setPosition = (value: { x: number; y: number }) => this.call("set_position", { value });
  /** null follows the system. */
  setTheme = (value: WindowTheme | null) => this.call("set_theme", { value });
  setAlwaysOnTop = (value: boolean) => this.call("set_always_on_top", { value });
  isAlwaysOnTop = () => this.call<boolean>("is_always_on_top");

  /** The window gained or lost the focus. */
  onFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
    return transport().listen("window://focus-changed", (payload) => {
      const p = payload as { label?: string; focused?: boolean } | null;
      if (p?.label === this.label) handler(Boolean(p.focused));
    });
  }

  /** The user asked to close the window (the back end decides what happens). */
  onCloseRequested(handler: () => void): Promise<Unlisten> {
    return transport().listen("window://close-requested", (payload) => {
      if ((payload as { label?: string } | null)?.label === this.label) handler();
    });
  }
}

export const WindowAPI = {
  /** The window with that label, or null when it does not exist. */
  async get(label: string): Promise<WindowHandle | null> {
    const labels = await invoke<string[]>("plugin:window|get_all_windows");
    return labels.includes(label) ? new WindowHandle(label) : null;
  },
  getCurrent(): WindowHandle {
    return new WindowHandle(transport().label);
  },
};

export const getCurrentWindow = (): WindowHandle => WindowAPI.getCurrent();
