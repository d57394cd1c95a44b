// The keys of a reply the window hands on as the text it keeps, beside
// those of its record, that the page's scripts read. A key of such a reply
// read here and not listed, nor one of its record's own, still fails.
// The history as its window keeps it (tw_history hands on the text it
// keeps): asked with the version the page holds, it also names its
// version, and says only that nothing changed when the page holds it;
// asked for a part of its rows, where they start and the rows in all.
interface HistoryReply {
  unchanged?: boolean;
  version?: string;
  from?: number;
  total?: number;
}
