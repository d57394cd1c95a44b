// The keys of a reply the window hands on as the text it keeps, beside
// those of its record, that the page's scripts read. A key of such a reply
// read here and not listed, nor one of its record's own, still fails.
// The history as its window keeps it (tw_history hands on the text it
// keeps): asked with the version the page holds, it also names its
// version, and says only that nothing changed when the page holds it.
interface HistoryReply {
  unchanged?: boolean;
  version?: string;
}
// The inbox as its window keeps it (inbox hands on the text it keeps): the
// cards that changed, the runs that rebuild the list from the one the page
// holds (each [from, count]; a from below 0 takes the next cards sent), and
// the list's version; the page hands the other keys on as they are.
interface InboxList {
  cards?: Array<InboxCard>;
  runs?: Array<[number, number]> | null;
  version?: string;
}
