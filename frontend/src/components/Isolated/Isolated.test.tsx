import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Isolated, visibleBidiControls } from ".";

describe("Isolated", () => {
  it("shows a right-to-left override as a mark, isolated from the row", () => {
    const { container } = render(
      <span>
        <Isolated text={"\u202Egpj.exe"} />
      </span>,
    );
    const shown = container.querySelector("bdi")!;
    expect(shown.style.unicodeBidi).toBe("isolate");
    expect(shown.textContent).toBe("\u2039RLO\u203Agpj.exe");
  });

  it("marks every embedding, override and isolate control and leaves other text alone", () => {
    expect(visibleBidiControls("a\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069b")).toBe(
      "a‹LRE›‹RLE›‹PDF›‹LRO›‹LRI›‹RLI›‹FSI›‹PDI›b",
    );
    expect(visibleBidiControls("שלום abc \u200F")).toBe("שלום abc \u200F");
  });
});
