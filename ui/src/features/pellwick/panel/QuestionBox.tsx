// The question box keeps its own text, so a keystroke draws the box and its button only,
// never the conversation above it.
import { memo, useState, type RefObject } from "react";

const MAX_BOX_HEIGHT = 100;

function fitBox(box: HTMLTextAreaElement) {
  box.style.height = "auto";
  box.style.height = Math.min(box.scrollHeight, MAX_BOX_HEIGHT) + "px";
}

export const QuestionBox = memo(function QuestionBox({
  busy,
  onAsk,
  box,
}: {
  busy: boolean;
  /** Given the trimmed, non-blank question. */
  onAsk: (question: string) => void;
  box: RefObject<HTMLTextAreaElement | null>;
}) {
  const [question, setQuestion] = useState("");

  const ask = () => {
    const asked = question.trim();
    if (asked === "" || busy) return;
    setQuestion("");
    if (box.current) box.current.style.height = "";
    onAsk(asked);
  };

  return (
    <div className="pellwick-ask">
      <textarea
        ref={box}
        className="pellwick-ask__box"
        rows={1}
        aria-label="Ask Pellwick"
        placeholder="Ask about this app…"
        value={question}
        onChange={(event) => {
          setQuestion(event.target.value);
          fitBox(event.target);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey) {
            event.preventDefault();
            ask();
          }
        }}
      />
      <button type="button" className="button button--primary" disabled={busy || question.trim() === ""} onClick={ask}>
        Send
      </button>
    </div>
  );
});
