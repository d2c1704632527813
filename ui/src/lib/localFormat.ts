// Dates, times and numbers in the user's locale, each through one formatter made once. Each call
// of a toLocale…String method makes a formatter of its own: a quarter of a millisecond for a date
// in this window, which a list pays again for every row it draws. The texts are the same.

const DATE = { year: "numeric", month: "numeric", day: "numeric" } as const;
const TIME = { hour: "numeric", minute: "numeric", second: "numeric" } as const;

function once<T>(make: () => T): () => T {
  let made: T | undefined;
  return () => (made ??= make());
}

const dates = once(() => new Intl.DateTimeFormat(undefined, DATE));
const times = once(() => new Intl.DateTimeFormat(undefined, TIME));
const dateTimes = once(() => new Intl.DateTimeFormat(undefined, { ...DATE, ...TIME }));
const numbers = once(() => new Intl.NumberFormat());
const groupedNumbers = once(() => new Intl.NumberFormat("en-US"));

/** As `date.toLocaleDateString()`. */
export const localDate = (date: Date): string => dates().format(date);
/** As `date.toLocaleTimeString()`. */
export const localTime = (date: Date): string => times().format(date);
/** As `date.toLocaleString()`. */
export const localDateTime = (date: Date): string => dateTimes().format(date);
/** As `value.toLocaleString()`. */
export const localNumber = (value: number): string => numbers().format(value);
/** As `value.toLocaleString("en-US")`: digits grouped by commas whatever the user's locale. */
export const groupedNumber = (value: number): string => groupedNumbers().format(value);
