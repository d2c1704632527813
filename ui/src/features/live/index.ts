// What other families may use from the Live family: the page the runs workspace shows as its
// tab, loaded when first shown, in a chunk of its own.
import { lazy } from "react";

export const LivePage = lazy(() => import("./LivePage"));
