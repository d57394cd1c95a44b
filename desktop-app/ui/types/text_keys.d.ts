// The message table's keys as the checker reads them from the English table
// itself (data/messages/en, the reference every language must hold), so a
// reference `tx` is given that names no text fails tsc, with no list to keep.
// A counted text is stored as `<key>_<form>` and asked for as `<key>` with a
// count: both spellings are keys.
interface TextGroups {
  app: typeof import("../../../data/messages/en/app.json");
  fennick: typeof import("../../../data/messages/en/fennick.json");
  firstrun: typeof import("../../../data/messages/en/firstrun.json");
  map: typeof import("../../../data/messages/en/map.json");
  money: typeof import("../../../data/messages/en/money.json");
  phone: typeof import("../../../data/messages/en/phone.json");
  sessions: typeof import("../../../data/messages/en/sessions.json");
  shell: typeof import("../../../data/messages/en/shell.json");
}
type TextGroup = keyof TextGroups;
type PluralForm = "zero" | "one" | "two" | "few" | "many" | "other";
type CountedBase<K> = K extends `${infer B}_${PluralForm}` ? B : never;
type TextKeyOf<G extends TextGroup> = (keyof TextGroups[G] & string) | CountedBase<keyof TextGroups[G] & string>;
// "group.key": every reference the table can answer.
type TextKey = { [G in TextGroup]: `${G}.${TextKeyOf<G>}` }[TextGroup];
