// Reads the record document named on the command line with serde_json into
// derived structs, once for each line read on standard input, and answers
// each with the read's time in nanoseconds and the number of records read.
use serde::Deserialize;
use std::io::{BufRead, Write};
use std::time::Instant;

#[derive(Deserialize)]
#[serde(rename_all = "lowercase")]
#[allow(dead_code)]
enum Mode {
    Idle,
    Busy,
    Away,
}

#[derive(Deserialize)]
#[allow(dead_code)]
struct Place {
    label: String,
    weight: f64,
}

#[derive(Deserialize)]
#[allow(dead_code)]
struct Entry {
    name: String,
    city: String,
    id: i64,
    count: u32,
    score: f64,
    ratio: f64,
    mode: Mode,
    place: Option<Place>,
    values: Vec<i64>,
}

fn main() {
    let path = std::env::args().nth(1).expect("usage: serde_peer DOCUMENT");
    let bytes = std::fs::read(&path).expect("the document cannot be read");
    let stdin = std::io::stdin();
    let mut out = std::io::stdout().lock();
    for line in stdin.lock().lines() {
        if line.is_err() {
            break;
        }
        let began = Instant::now();
        // From bytes, as the codec reads: UTF-8 is checked in the strings.
        let entries: Vec<Entry> = match serde_json::from_slice(&bytes) {
            Ok(e) => e,
            Err(e) => {
                eprintln!("serde_json refused the document: {e}");
                std::process::exit(1);
            }
        };
        let took = began.elapsed().as_nanos();
        let count = entries.len();
        drop(entries);
        writeln!(out, "{took} {count}").unwrap();
        out.flush().unwrap();
    }
}
