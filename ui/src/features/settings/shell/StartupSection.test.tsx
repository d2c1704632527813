import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../../../test/fakeBridge";
import { deferred, renderSection } from "../../../test/settingsSection";
import { StartupSection } from "./StartupSection";

const box = () => screen.getByRole("checkbox", { name: "Start Corvane when I sign in" });

describe("the Startup section", () => {
  it("waits for the shell's answer, shows the state read back rather than the one asked for, and shows a refusal", async () => {
    const user = userEvent.setup();
    const status = deferred<boolean>();
    const answers: Array<() => unknown> = [
      () => false,
      () => {
        throw new Error("could not run reg.exe: No such file or directory");
      },
    ];
    const bridge = installFakeBridge({ autostart_status: () => status.promise, autostart_set: () => answers.shift()!() });
    renderSection(<StartupSection />);
    expect(box()).toBeDisabled();
    await act(async () => status.resolve(false));
    await waitFor(() => expect(box()).toBeEnabled());
    await user.click(box());
    await waitFor(() => expect(bridge.callsOf("autostart_set")).toEqual([{ enabled: true }]));
    await waitFor(() => expect(box()).toBeEnabled());
    expect(box()).not.toBeChecked();
    await user.click(box());
    expect(await screen.findByRole("alert")).toHaveTextContent("could not run reg.exe: No such file or directory");
    expect(box()).not.toBeChecked();
  });

  it("keeps the box disabled, with the error, when the shell lacks the command", async () => {
    installFakeBridge({});
    renderSection(<StartupSection />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Command autostart_status not found");
    expect(box()).toBeDisabled();
  });
});
