/** A select's value read back as one of its typed choices; undefined when it is none of them. */
export function oneOf<T extends string>(choices: readonly T[], value: string): T | undefined {
  return choices.find((choice) => choice === value);
}
