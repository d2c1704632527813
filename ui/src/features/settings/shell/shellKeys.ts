// Query keys of what the settings screen asks the desktop shell.
export const shellKeys = {
  portSettings: ["shell", "port-settings"] as const,
  autostart: ["shell", "autostart"] as const,
  updateChannel: ["shell", "update-channel"] as const,
  about: ["shell", "about"] as const,
};
