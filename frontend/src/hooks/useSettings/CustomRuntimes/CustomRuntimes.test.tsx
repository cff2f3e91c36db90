import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import CustomRuntimes, { parseArgs, runtimeIdFromName } from ".";
import { presetRuntimes } from "../../../../test/fake-table.mjs";
import { closeOverlays, renderPanel, settle, shown } from "../../../../test/settings";
import type { CustomRuntime } from "../../../types/records";

afterEach(closeOverlays);

const click = async (element: Element) => {
  await act(async () => void fireEvent.click(element));
  await settle();
};
const button = (name: string, scope: ParentNode = document.body) => {
  const found = [...scope.querySelectorAll("button")].filter((b) => b.textContent === name);
  if (!found.length) throw new Error(`no button ${name}`);
  return found.at(-1)!;
};
const input = (name: string) => within(screen.getByTestId("runtime-form")).getByRole("textbox", { name, hidden: true });
async function fill(values: Record<string, string>) {
  for (const [name, value] of Object.entries(values)) {
    await act(async () => void fireEvent.change(input(name), { target: { value } }));
  }
}

const ruby: CustomRuntime = {
  id: "ruby", name: "Ruby", executable: "ruby", args: ["-e", "{code}"], executeMode: "inline", enabled: true,
  wrapperTemplate: "begin\n{code}\nend",
};

describe("script runtimes", () => {
  it.each([
    ["My  Ruby", "my-ruby"],
    [" Node\tJS ", "node-js"],
  ])("the name %j gives the id %j", (name, id) => {
    expect(runtimeIdFromName(name)).toBe(id);
  });

  it("splits the arguments on single spaces, dropping empty parts", () => {
    expect(parseArgs("-e  {code}")).toEqual(["-e", "{code}"]);
  });

  it("adds a runtime by name once, and refuses a name that gives a built-in environment", async () => {
    const panel = await renderPanel(CustomRuntimes);
    await click(button("Add Custom"));
    await fill({ name: "My  Ruby", executable: "ruby", args: "-e  {code}" });
    await click(button("Save"));
    expect(panel.backend.state.config.customRuntimes).toEqual([
      { id: "my-ruby", name: "My  Ruby", executable: "ruby", executeMode: "inline", args: ["-e", "{code}"], enabled: true },
    ]);
    expect(shown()).toContain("Runtime added");

    panel.forget();
    for (const name of ["my ruby", "Python"]) {
      await click(button("Add Custom"));
      await fill({ name, executable: "x" });
      await click(button("Save"));
    }
    expect(shown()).toContain("This runtime already exists");
    expect(shown()).toContain("python");
    expect(panel.argsOf("set_config")).toEqual([]);
  });

  it("requires name, executable and arguments", async () => {
    const panel = await renderPanel(CustomRuntimes);
    await click(button("Add Custom"));
    await fill({ args: "" });
    await click(button("Save"));
    expect(shown()).toContain("Name is required");
    expect(shown()).toContain("Executable path is required");
    expect(shown()).toContain("Arguments are required");
    expect(panel.argsOf("set_config")).toEqual([]);
  });

  it("edits over the stored entry, keeping its wrapper template and a token changed since load", async () => {
    const panel = await renderPanel(CustomRuntimes, { config: { customRuntimes: [ruby] } });
    panel.backend.state.config.githubToken = "ghp_changed_elsewhere";
    await click(screen.getByTestId("runtime-ruby"));
    await click(button("Edit"));
    await fill({ executable: "/opt/ruby/bin/ruby" });
    await click(button("Save"));
    expect(panel.backend.state.config.customRuntimes).toEqual([{ ...ruby, executable: "/opt/ruby/bin/ruby" }]);
    expect(panel.backend.state.config.githubToken).toBe("ghp_changed_elsewhere");
    expect(shown()).toContain("Runtime saved");
  });

  it("turns a runtime off from its header and shows the list as stored", async () => {
    const panel = await renderPanel(CustomRuntimes, { config: { customRuntimes: [ruby] } });
    const toggle = screen.getByRole("switch", { name: "enable ruby" }) as HTMLInputElement;
    await click(toggle);
    expect(panel.backend.state.config.customRuntimes[0].enabled).toBe(false);
    expect(panel.argsOf("get_config").length).toBeGreaterThanOrEqual(3);
    expect((screen.getByRole("switch", { name: "enable ruby" }) as HTMLInputElement).checked).toBe(false);
  });

  it("adds a preset, and says so when every preset is there", async () => {
    const panel = await renderPanel(CustomRuntimes, { config: { customRuntimes: presetRuntimes().slice(1).map((r) => ({ ...r, enabled: true })) } });
    await click(button("Add from Presets"));
    await click(screen.getByTestId("preset-ruby"));
    expect(panel.backend.state.config.customRuntimes.map((r) => r.id)).toContain("ruby");
    await click(button("Add from Presets"));
    expect(within(screen.getByTestId("preset-dialog")).getByText("All presets have been added")).toBeTruthy();
  });

  it("deletes only after confirming", async () => {
    const panel = await renderPanel(CustomRuntimes, { config: { customRuntimes: [ruby] } });
    await click(screen.getByTestId("runtime-ruby"));
    await click(button("Delete"));
    await click(button("Cancel"));
    expect(panel.backend.state.config.customRuntimes).toHaveLength(1);
    await click(button("Delete"));
    await click(button("Confirm"));
    expect(panel.backend.state.config.customRuntimes).toEqual([]);
    expect(shown()).toContain("Runtime deleted");
  });

  it("shows a failed test in the header and in the red box", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await renderPanel(CustomRuntimes, { config: { customRuntimes: [ruby] } }, {
      test_custom_runtime: () => {
        throw "Executable not found: ruby";
      },
    });
    await click(screen.getByTestId("runtime-ruby"));
    await click(button("Test"));
    expect(screen.getByLabelText("test failed")).toBeTruthy();
    expect(screen.getByTestId("test-result").textContent).toBe("Executable not found: ruby");
    expect(shown()).toContain("Test failed: Executable not found: ruby");
  });
});
