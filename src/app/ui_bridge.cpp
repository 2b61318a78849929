#include "app/ui_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

// ThreadSanitizer sees the locks of the threads this program makes, but not those inside Qt,
// which is not built with it: a hand-over through Qt's event queue would look to it like two
// threads touching the work unordered. The hand-over is told to it here, around the queue.
#if defined(__SANITIZE_THREAD__)
#define KORVELIN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVELIN_TSAN 1
#endif
#endif
#ifdef KORVELIN_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace korvelin {

namespace {

// One piece of work on its way to the UI thread.
class WorkEvent : public QEvent {
 public:
  explicit WorkEvent(std::function<void()> work) : QEvent(Type()), work_(std::move(work)) {}
  static QEvent::Type Type() {
    static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kType;
  }
  void Run() { work_(); }

 private:
  std::function<void()> work_;
};

// Receives the work on the UI thread. It is a child of the bridge's target, so work still
// queued when the target goes is dropped by Qt with it.
class WorkReceiver : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* event) override {
#ifdef KORVELIN_TSAN
    __tsan_acquire(event);  // before the event is read at all
#endif
    if (event->type() != WorkEvent::Type()) return QObject::event(event);
    static_cast<WorkEvent*>(event)->Run();
    return true;
  }
};

}  // namespace

UiBridge::UiBridge(QObject* target) : target_(target) {
  if (target) {
    receiver_ = new WorkReceiver;
    receiver_->moveToThread(target->thread());
    receiver_->setParent(target);
  }
}

bool UiBridge::OnUiThread() const {
  std::lock_guard lock(mutex_);
  return !closed_ && target_ && target_->thread() == QThread::currentThread();
}

bool UiBridge::Run(std::function<void()> work) {
  if (OnUiThread()) {
    if (IsClosed()) return false;
    RunBatches(*batches_);
    work();
    return true;
  }
  return Post(std::move(work));
}

bool UiBridge::Post(std::function<void()> work) {
  return PostNow([batches = batches_, work = std::move(work)] {
    RunBatches(*batches);
    work();
  });
}

bool UiBridge::PostNow(std::function<void()> work) {
  // The lock is held while posting, so Close() (taken before the target is destroyed)
  // cannot complete between the check and the post.
  std::lock_guard lock(mutex_);
  if (closed_ || !target_ || !receiver_) return false;
  auto* event = new WorkEvent(std::move(work));
#ifdef KORVELIN_TSAN
  __tsan_release(event);
#endif
  QCoreApplication::postEvent(receiver_.data(), event);
  return true;
}

bool UiBridge::PostBatch(std::function<void()> work) {
  bool first = false;
  {
    std::lock_guard lock(batches_->mutex);
    first = batches_->pending.empty();
    batches_->pending.push_back(std::move(work));
  }
  if (!first) return true;  // a run of the batches is already on its way
  // The timer belongs to the target, so a run still waiting when the target goes is dropped.
  QPointer<QObject> target;
  {
    std::lock_guard lock(mutex_);
    target = target_;
  }
  const bool posted = PostNow([target, batches = batches_] {
    if (target) QTimer::singleShot(kBatchDelay, target.data(), [batches] { RunBatches(*batches); });
  });
  if (!posted) {
    std::lock_guard lock(batches_->mutex);
    batches_->pending.clear();
  }
  return posted;
}

void UiBridge::RunBatches(Batches& batches) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(batches.mutex);
    due.swap(batches.pending);
  }
  for (std::function<void()>& work : due) work();
}

void UiBridge::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Nothing runs on the UI thread any more; what the batches hold goes now.
  std::lock_guard lock(batches_->mutex);
  batches_->pending.clear();
}

bool UiBridge::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_ || !target_ || !receiver_;
}

}  // namespace korvelin
