// What other families may use from the Live family: the page the runs workspace shows as its
// tab, loaded when first shown (or ahead, when the window is idle), in a chunk of its own.
import { lazyScreen } from "../../lib/lazyScreen";

export const LivePage = lazyScreen(() => import("./LivePage")).Page;
