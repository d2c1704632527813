// Query keys of what the settings screen asks the desktop shell, and their definitions: the
// shell's own reads, bound here as the server's are in api/.
import { queryOptions } from "@tanstack/react-query";
import { appAbout, autostartStatus, getPellwickPortSettings, updateGetChannel } from "./commands";

export const shellKeys = {
  portSettings: ["shell", "port-settings"] as const,
  autostart: ["shell", "autostart"] as const,
  updateChannel: ["shell", "update-channel"] as const,
  about: ["shell", "about"] as const,
};

export const shellQueries = {
  autostart: queryOptions({ queryKey: shellKeys.autostart, queryFn: autostartStatus }),
  about: queryOptions({ queryKey: shellKeys.about, queryFn: appAbout, staleTime: Infinity }),
  updateChannel: queryOptions({ queryKey: shellKeys.updateChannel, queryFn: updateGetChannel }),
  portSettings: queryOptions({ queryKey: shellKeys.portSettings, queryFn: getPellwickPortSettings }),
};
