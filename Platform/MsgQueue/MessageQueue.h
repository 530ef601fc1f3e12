// Point-to-point message queues: whole messages of bounded size passed from
// writer ends to reader ends, unnamed or by name (every end opened with the
// same name shares one queue while any end of it is open). Reads and writes
// never block; a reader waits for the queue's Readable event together with
// its stop event (Event::WaitForAny).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"

namespace plat {

struct MessageQueueOptions {
  uint32_t maxMessages = 0;     // messages held at most; 0 is no limit
  uint32_t maxMessageSize = 0;  // bytes per message, above 0
  bool readAccess = true;       // this end reads; otherwise it writes
  // The end stays usable when the other side has no end open; otherwise
  // reads and writes then fail with kErrorBroken.
  bool allowBroken = false;
};

class MessageQueue {
 public:
  // System error codes the operations report.
  static constexpr uint32_t kErrorTooLarge = 122;      // message above the maximum size
  static constexpr uint32_t kErrorEmptyOrFull = 1460;  // nothing to read, or no room to write
  static constexpr uint32_t kErrorBroken = 233;        // no end on the other side
  static constexpr uint32_t kErrorWrongAccess = 5;     // a read on a writer end or the reverse
  static constexpr uint32_t kErrorBadOptions = 87;

  // Opens an end of the named queue, creating the queue when it does not
  // exist; an empty name makes an unnamed queue. The options of the end that
  // created a queue fix its sizes. Null (with the error code) for bad options.
  static std::unique_ptr<MessageQueue> Open(const std::wstring& name, const MessageQueueOptions& options,
                                            uint32_t* error);

  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Another end of the same queue: the way to an unnamed queue's writer.
  std::unique_ptr<MessageQueue> OpenPeer(bool readAccess, bool allowBroken = true) const;

  // Appends one message without waiting.
  bool Write(const void* data, size_t size, uint32_t* error = nullptr);
  // Takes the oldest message without waiting; false with kErrorEmptyOrFull
  // when none waits.
  bool Read(std::vector<uint8_t>* message, uint32_t* error = nullptr);

  // Set while messages wait in the queue (manual reset, kept by the queue).
  Event& Readable() const;
  size_t Pending() const;
  uint32_t MaxMessageSize() const;
  uint32_t MaxMessages() const;
  bool CanRead() const { return m_read; }

  struct Queue;  // what the ends of one queue share

 private:
  MessageQueue(std::shared_ptr<Queue> queue, bool read, bool allowBroken);

  std::shared_ptr<Queue> m_queue;
  bool m_read;
  bool m_allowBroken;
};

}  // namespace plat
