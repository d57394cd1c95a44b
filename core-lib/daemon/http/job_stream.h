// An event stream fed by one background job: the job sends JSON objects
// through its sink and the server writes each as one message, named by the
// object's "type" ("progress" when it has none) with the whole object as its
// data. Sending never waits (there is no bound), so a slow client never
// holds up the job; once the client has gone, what is sent is dropped.
//
//   auto [sink, stream] = job_stream();
//   spawn(job(std::move(sink)));          // the job: sink.send(value) ...
//   return Reply{.stream = stream};       // ends once every sink is dropped
//
// Copies of a sink feed the same stream; the stream ends after the last copy
// is dropped and everything sent has been written.
#pragma once

#include <memory>
#include <utility>

#include "codec/json_value.h"
#include "core-lib/daemon/http/sse.h"

namespace qm::http {

struct JobStreamState;

class JobSink {
 public:
  explicit JobSink(std::shared_ptr<JobStreamState> state);
  JobSink(const JobSink& other);
  JobSink(JobSink&& other) noexcept = default;
  JobSink& operator=(const JobSink&) = delete;
  JobSink& operator=(JobSink&&) = delete;
  ~JobSink();

  // Queues one message; dropped when the client has gone.
  void send(const json::Value& object) const;
  // False once the client has gone.
  bool client_present() const;

 private:
  std::shared_ptr<JobStreamState> state_;
};

// The stream's message of one object: "event: <type>\ndata: <compact json>\n\n".
std::string job_stream_message(const json::Value& object);

// A new stream and the first sink that feeds it.
std::pair<JobSink, std::shared_ptr<EventStream>> job_stream();

}  // namespace qm::http
