// The launch link leaves the page for the desktop's protocol handler; the window stays.
export const launchHandOff = {
  open(link: string): void {
    window.location.assign(link);
  },
};
