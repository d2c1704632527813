// The decodings the reply worker knows: those of the replies that grow past a few hundred kB.
import type { ReplyDecoding } from "./decode";
import { traceDecoding } from "./live";
import { catalogDecodings } from "./modelCatalog";

export const offThreadDecodings: readonly ReplyDecoding<unknown>[] = [traceDecoding, ...catalogDecodings];
