// What other families may use from the chat family: the launch page the runs workspace shows
// as its tab, loaded when first shown (or ahead, when the window is idle), in a chunk of its own.
import { lazyScreen } from "../../lib/lazyScreen";

export const LaunchPage = lazyScreen(() => import("./LaunchPage")).Page;
