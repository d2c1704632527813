// An inspector field's text and its commit. Text fields are committed when they lose focus, so
// typing sends nothing until the value is complete.
import { useEffect, useRef, useState } from "react";
import type { Config } from "../inspectorRules";
import type { EditOutcome } from "../model/editor";

export type { Config };

/**
 * A field's text: the source value until the user edits it, and the source again whenever it
 * changes while the field is not being edited.
 */
export function useFieldText(source: string) {
  const [text, setText] = useState(source);
  const focused = useRef(false);
  const latestSource = useRef(source);
  latestSource.current = source;
  useEffect(() => {
    if (!focused.current) setText(source);
  }, [source]);
  return {
    text,
    setText,
    reset: () => setText(latestSource.current),
    bind: {
      onFocus: () => {
        focused.current = true;
      },
      onChange: (event: { target: { value: string } }) => setText(event.target.value),
    },
    blurred: () => {
      focused.current = false;
    },
  };
}

export type Send = (next: Config | null) => Promise<EditOutcome>;

/** Sends the text's commit; when nothing is sent or the edit is not taken, the field shows the node's value again. */
export async function commitText(field: ReturnType<typeof useFieldText>, next: Config | null, send: Send) {
  field.blurred();
  if (next === null) {
    field.reset();
    return;
  }
  if ((await send(next)) !== "accepted") field.reset();
}
