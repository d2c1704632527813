import ScreenPlaceholder from "./ScreenPlaceholder";

/** The Pellwick pop-out window's root until the panel exists. */
export default function PopOutPlaceholder() {
  return <ScreenPlaceholder name="Corvane Pellwick" />;
}
