// What the report charts share: their colours, the label font they measure in, and how many
// rows stay plain before a list draws only the rows in view.
import { textWidth } from "../../../lib/chartLabels";

export const BLUE = "#3b82f6";
export const GREEN = "#10b981";
export const RED = "#ef4444";
/** The font size of `.reports__svg-label`, which labels are measured in. */
const LABEL_SIZE = 11;
export const labelWidth = (text: string) => textWidth(text, LABEL_SIZE);

// A report's rows are a few cells each, so a whole report of up to 200 rows stays plain.
export const REPORT_PLAIN_ROWS = 200;
