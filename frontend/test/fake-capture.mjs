// The fake back end's screen capture: the capture window's visibility, crops
// and grabs answered from set results, editor and pin windows opened by
// label, images written into the fake files (path -> base64), and the dialogs'
// answers. Every call is recorded in order; a command named in `failing`
// throws its text, as the program's commands reject.

const THUMBNAIL_PNG =
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

export function captureState() {
  return {
    /** Every capture command: {command, ...arguments}, in order. */
    calls: [],
    /** command name -> error text it throws. */
    failing: {},
    visible: false,
    crop: { path: "/captures/crop_1.png", width: 300, height: 200 },
    windows: [],
    /** Answers of show_save_dialog, first to last; null (cancelled) when empty. */
    saveDialogAnswers: [],
    openDialogAnswer: null,
    recognisedText: "",
    editors: 0,
    pins: 0,
    temps: 0,
    /** Background preset ids whose thumbnail comes back empty (none made). */
    thumbnailsMissing: [],
    /** The GIF recording under way: each status read adds 2 frames and 0.2 s. */
    recording: null,
    scrolled: { path: "/captures/scroll_1.png", width: 300, height: 900 },
  };
}

export function captureCommands(state) {
  const c = state.capture;
  const command = (name, handler) => [
    name,
    (args, ctx) => {
      c.calls.push({ command: name, ...args });
      if (c.failing[name] !== undefined) throw c.failing[name];
      return handler(args, ctx);
    },
  ];
  const openWindow = (prefix, count) => {
    const label = `${prefix}_${count}`;
    state.windows.push(label);
    return label;
  };
  const closeWindow = ({ label }) => {
    state.windows = state.windows.filter((w) => w !== label);
    return null;
  };
  const pngDataUrl = (path) => {
    const data = state.files.get(path);
    if (data === undefined) throw `Failed to read image: ${path}`;
    return `data:image/png;base64,${data}`;
  };
  return Object.fromEntries([
    command("show_capture_window", () => {
      c.visible = true;
      return null;
    }),
    command("hide_capture_window", () => {
      c.visible = false;
      return null;
    }),
    command("close_capture_window", () => {
      c.visible = false;
      return null;
    }),
    command("get_windows", () => structuredClone(c.windows)),
    command("capture_and_crop", () => ({ ...c.crop })),
    command("capture_window", () => ({ ...c.crop })),
    command("capture_fullscreen", () => ({ ...c.crop })),
    command("quick_capture_copy", () => null),
    command("create_editor_window", () => openWindow("editor", ++c.editors)),
    command("close_editor_window", closeWindow),
    command("set_editor_window_menu", () => null),
    command("create_pin_window", () => openWindow("pin", ++c.pins)),
    command("close_pin_window", closeWindow),
    command("set_pin_window_always_on_top", () => null),
    command("copy_screenshot_to_clipboard", ({ base64 }) => {
      state.clipboard.image = { base64 };
      return null;
    }),
    command("save_screenshot_base64", ({ base64, destPath }) => {
      state.files.set(destPath, base64);
      return null;
    }),
    command("save_temp_screenshot_base64", ({ base64 }) => {
      const path = `/tmp/screenshot_${++c.temps}.png`;
      state.files.set(path, base64);
      return path;
    }),
    command("save_screenshot", ({ srcPath, destPath }) => {
      state.files.set(destPath, state.files.get(srcPath) ?? "");
      return null;
    }),
    command("read_image_as_png_base64", ({ path }) => pngDataUrl(path)),
    // A thumbnail is a real (1 x 1) PNG in the fake files, so pages can show it.
    command("get_background_thumbnail_path", ({ config, size }) => {
      const id = config.presetId ?? "none";
      if (c.thumbnailsMissing.includes(id)) return "";
      const path = `/thumbnails/${id}_${size}.png`;
      state.files.set(path, THUMBNAIL_PNG);
      return path;
    }),
    command("show_save_dialog", () => (c.saveDialogAnswers.length ? c.saveDialogAnswers.shift() : null)),
    command("show_open_image_dialog", () => c.openDialogAnswer),
    command("extract_text_from_image", () => ({ text: c.recognisedText })),
    command("start_gif_recording", () => {
      if (c.recording) throw "Recording already in progress";
      c.recording = { is_recording: true, is_paused: false, frame_count: 0, duration: 0 };
      return null;
    }),
    command("get_gif_recording_status", () => {
      if (!c.recording) return { is_recording: false, is_paused: false, frame_count: 0, duration: 0 };
      if (!c.recording.is_paused) c.recording = { ...c.recording, frame_count: c.recording.frame_count + 2, duration: c.recording.duration + 0.2 };
      return { ...c.recording };
    }),
    command("toggle_gif_recording_pause", () => {
      if (!c.recording) throw "No recording session";
      c.recording = { ...c.recording, is_paused: !c.recording.is_paused };
      return { ...c.recording };
    }),
    // As the program does, stopping opens the editor on the file.
    command("stop_gif_recording", () => {
      if (!c.recording) throw "No recording session";
      const { frame_count, duration } = c.recording;
      c.recording = null;
      openWindow("editor", ++c.editors);
      return { path: "/captures/recording_1.gif", width: 300, height: 200, frame_count, duration, file_size: 1000 };
    }),
    command("cancel_gif_recording", () => {
      c.recording = null;
      return null;
    }),
    command("auto_scroll_capture", () => ({ ...c.scrolled })),
  ]);
}
