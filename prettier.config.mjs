// Prettier for ui/ and standins/: its defaults, at the width the code is written to, with the
// stand-ins' single quotes kept. Of the widths and options measured on the tree, these
// change the fewest lines (trailing commas "all" and arrow parentheses "always" are already
// the code's habit).
export default {
  printWidth: 180,
  overrides: [{ files: "standins/**", options: { singleQuote: true } }],
};
