// What other families may use from the placeholder family: the placeholder screen, loaded
// when first shown, in a chunk of its own.
import { lazy } from "react";

export const ScreenPlaceholder = lazy(() => import("./ScreenPlaceholder"));
