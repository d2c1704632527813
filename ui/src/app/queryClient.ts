// The query client lives in lib/ so that screens and their tests need nothing from app/;
// this name stays for the files that still import it from here.
export { createQueryClient } from "../lib/queryClient";
