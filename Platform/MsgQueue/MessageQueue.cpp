/*
 * Passes whole byte messages between queue ends in one process. Each end holds a shared pointer to
 * a common Queue, whose lock guards the message list, the counts of open reader and writer ends
 * and the changes of the readable event. Constructing an end raises the count for its side and
 * destroying it lowers it, which is how Read and Write notice that the other side is gone. Named
 * queues are found through a table of weak pointers, so a listed name does not keep its queue
 * alive.
 */
#include "Platform/MsgQueue/MessageQueue.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "Platform/Core/CharClass.h"

namespace plat {

struct MessageQueue::Queue {
  Queue(uint32_t messages, uint32_t size) : maxMessages(messages), maxMessageSize(size) {}

  const uint32_t maxMessages;
  const uint32_t maxMessageSize;
  mutable std::mutex lock;
  std::deque<std::vector<uint8_t>> messages;
  int readers = 0;
  int writers = 0;
  Event readable{true, false};
};

namespace {
struct NameTable {
  std::mutex lock;
  std::map<std::wstring, std::weak_ptr<MessageQueue::Queue>> queues;  // by folded name
};
NameTable& Names() {
  static NameTable* table = new NameTable();  // outlives every queue end
  return *table;
}
void SetError(uint32_t* error, uint32_t code) {
  if (error != nullptr) *error = code;
}
}  // namespace

MessageQueue::MessageQueue(std::shared_ptr<Queue> queue, bool read, bool allowBroken)
    : m_queue(std::move(queue)), m_read(read), m_allowBroken(allowBroken) {
  // Open gets here with the name table's lock held for a named queue, so the order is table lock,
  // then queue lock; taking them the other way round could deadlock.
  std::lock_guard<std::mutex> lock(m_queue->lock);
  ++(m_read ? m_queue->readers : m_queue->writers);
}

MessageQueue::~MessageQueue() {
  // The guard is released at the end of this body, before m_queue is destroyed, so the last end
  // does not free a mutex that is still locked.
  std::lock_guard<std::mutex> lock(m_queue->lock);
  --(m_read ? m_queue->readers : m_queue->writers);
}

std::unique_ptr<MessageQueue> MessageQueue::Open(const std::wstring& name, const MessageQueueOptions& options,
                                                 uint32_t* error) {
  SetError(error, 0);
  if (options.maxMessageSize == 0) {
    SetError(error, kErrorBadOptions);
    return nullptr;
  }
  std::shared_ptr<Queue> queue;
  if (name.empty()) {
    queue = std::make_shared<Queue>(options.maxMessages, options.maxMessageSize);
  } else {
    NameTable& table = Names();
    std::lock_guard<std::mutex> lock(table.lock);
    // Names whose queues have died are swept here, on the next named open; closing an end leaves
    // its entry in the table.
    for (auto it = table.queues.begin(); it != table.queues.end();) {
      it = it->second.expired() ? table.queues.erase(it) : std::next(it);
    }
    // A new name gets an empty weak pointer here, so lock() gives null and a queue is made; L"Log"
    // and L"log" reach the same slot.
    std::weak_ptr<Queue>& slot = table.queues[ToLower(name)];
    queue = slot.lock();
    if (queue == nullptr) {
      queue = std::make_shared<Queue>(options.maxMessages, options.maxMessageSize);
      slot = queue;
    }
    // The end holds the queue before the table lock goes.
    return std::unique_ptr<MessageQueue>(new MessageQueue(queue, options.readAccess, options.allowBroken));
  }
  return std::unique_ptr<MessageQueue>(new MessageQueue(queue, options.readAccess, options.allowBroken));
}

std::unique_ptr<MessageQueue> MessageQueue::OpenPeer(bool readAccess, bool allowBroken) const {
  return std::unique_ptr<MessageQueue>(new MessageQueue(m_queue, readAccess, allowBroken));
}

bool MessageQueue::Write(const void* data, size_t size, uint32_t* error) {
  SetError(error, 0);
  if (m_read) {
    SetError(error, kErrorWrongAccess);
    return false;
  }
  if (size > m_queue->maxMessageSize || (data == nullptr && size != 0)) {
    SetError(error, size > m_queue->maxMessageSize ? kErrorTooLarge : kErrorBadOptions);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_queue->lock);
  if (m_queue->readers == 0 && !m_allowBroken) {
    SetError(error, kErrorBroken);
    return false;
  }
  if (m_queue->maxMessages != 0 && m_queue->messages.size() >= m_queue->maxMessages) {
    SetError(error, kErrorEmptyOrFull);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_queue->messages.emplace_back(bytes, bytes + size);
  // Set under the queue lock, as is the reset in Read, so the event cannot be cleared just after a
  // message was added.
  m_queue->readable.Set();
  return true;
}

bool MessageQueue::Read(std::vector<uint8_t>* message, uint32_t* error) {
  SetError(error, 0);
  if (!m_read || message == nullptr) {
    SetError(error, !m_read ? kErrorWrongAccess : kErrorBadOptions);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_queue->lock);
  if (m_queue->messages.empty()) {
    // Messages left by writers that have closed are still delivered; kErrorBroken comes only once
    // the list is empty.
    SetError(error, m_queue->writers == 0 && !m_allowBroken ? kErrorBroken : kErrorEmptyOrFull);
    return false;
  }
  *message = std::move(m_queue->messages.front());
  m_queue->messages.pop_front();
  if (m_queue->messages.empty()) m_queue->readable.Reset();
  return true;
}

Event& MessageQueue::Readable() const { return m_queue->readable; }

size_t MessageQueue::Pending() const {
  std::lock_guard<std::mutex> lock(m_queue->lock);
  return m_queue->messages.size();
}

uint32_t MessageQueue::MaxMessageSize() const { return m_queue->maxMessageSize; }

uint32_t MessageQueue::MaxMessages() const { return m_queue->maxMessages; }

}  // namespace plat
