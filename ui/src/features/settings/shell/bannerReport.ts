// How the database panel's forms report to its one banner.
export type BannerReport = {
  /** A request went through: the banner goes. */
  succeeded: () => void;
  /** A request failed: the banner says why. */
  failed: (error: unknown) => void;
};
