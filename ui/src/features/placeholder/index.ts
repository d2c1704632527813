// What other families may use from the placeholder family.
export { default as ScreenPlaceholder } from "./ScreenPlaceholder";
