/*
 * Shows GTK file choosers on behalf of worker threads and blocks each caller until the user
 * answers. run registers a Pending in a process-wide registry, hands a heap-allocated Request to
 * the GTK main loop through g_main_context_invoke, and waits on the Pending's condition variable.
 * On the loop, showDialog builds the modal chooser; onResponse then records the outcome, destroys
 * the dialog and frees the Request. shutDownGtkDialogs refuses new requests and answers every
 * registered caller as cancelled, which releases waiting workers.
 */
#include "desktop/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qaymora::desktop {

namespace {

using platform::DialogOutcome;
using platform::FileFilter;

DialogOutcome cancelledOutcome() {
  return DialogOutcome{DialogOutcome::Kind::Cancelled, {}, {}};
}

DialogOutcome failedOutcome(std::string error) {
  return DialogOutcome{DialogOutcome::Kind::Failed, {}, std::move(error)};
}

// A one-shot answer shared by the waiting caller, the GTK callback and shutdown. The first answer
// wins and later ones are dropped, so a dialog closed after shutdown cannot replace the Cancelled
// outcome. Waiters are notified after the lock is released.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool answered = false;
  DialogOutcome outcome;

  void answer(DialogOutcome result) {
    {
      std::lock_guard lock(mutex);
      if (answered) return;
      answered = true;
      outcome = std::move(result);
    }
    done.notify_all();
  }
};

// Every caller that is still waiting, kept here so shutdown can reach them. stopped is only ever
// set to true; after that, run returns Cancelled without showing anything.
struct Registry {
  std::mutex mutex;
  bool stopped = false;
  std::vector<std::shared_ptr<Pending>> waiting;
};

Registry& registry() {
  static Registry r;
  return r;
}

DialogShownHook gShownHook = nullptr;

// "*.[jJ][sS][oO][nN]": extensions match in any letter case, as the commands compare them.
std::string anyCasePattern(const std::string& extension) {
  // Example: "mp3" gives "*.[mM][pP]3". Characters without a case, such as digits, are copied
  // unchanged.
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = static_cast<char>(g_ascii_tolower(c));
    char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

struct Request {
  bool save = false;
  FileFilter filter;
  std::string proposedName;
  GtkWindow* parent = nullptr;
  std::shared_ptr<Pending> pending;
};

// Runs on the GTK thread. Only Accept with a local file name counts as Chosen, and Accept without
// a name is Failed. Every other response, such as Cancel or closing the window, is Cancelled. This
// callback owns the Request and deletes it last.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<Request*>(data);
  DialogOutcome outcome = cancelledOutcome();
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      outcome = DialogOutcome{DialogOutcome::Kind::Chosen, name, {}};
      g_free(name);
    } else {
      outcome = failedOutcome("the chosen file is not on a local disk");
    }
  }
  request->pending->answer(std::move(outcome));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  delete request;
}

// Runs once on the main loop, because it returns G_SOURCE_REMOVE. The chooser is limited to local
// files so that onResponse can read a plain file name. The hook, when set, receives the dialog
// after it is shown.
gboolean showDialog(gpointer data) {
  auto* request = static_cast<Request*>(data);
  const bool save = request->save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      save ? "Save" : "Open", request->parent,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request->filter.label.c_str());
  for (const std::string& extension : request->filter.extensions) {
    gtk_file_filter_add_pattern(filter, anyCasePattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request->proposedName.c_str());
  }
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), request);
  gtk_widget_show(dialog);
  if (gShownHook) gShownHook(dialog);
  return G_SOURCE_REMOVE;
}

class GtkDialogsImpl final : public platform::FileDialogs {
 public:
  explicit GtkDialogsImpl(GtkWindow* parent)
      : parent_(parent), mainThread_(std::this_thread::get_id()) {}

  DialogOutcome saveFile(const FileFilter& filter, const std::string& proposedName) override {
    return run(true, filter, proposedName);
  }
  DialogOutcome openFile(const FileFilter& filter) override { return run(false, filter, {}); }

 private:
  DialogOutcome run(bool save, const FileFilter& filter, const std::string& proposedName) {
    auto pending = std::make_shared<Pending>();
    {
      auto& r = registry();
      std::lock_guard lock(r.mutex);
      // After shutdown, no dialog is shown and nothing is registered.
      if (r.stopped) return cancelledOutcome();
      r.waiting.push_back(pending);
    }
    auto* request = new Request{save, filter, proposedName, parent_, pending};
    // mainThread_ is the thread that constructed this object. Waiting on that thread would block
    // the loop that has to show the dialog.
    if (std::this_thread::get_id() == mainThread_) {
      // Never expected (commands with dialogs run on workers), but answering beats a deadlock.
      delete request;
      pending->answer(failedOutcome("a dialog was asked for on the window's own thread"));
    } else {
      // From here on, the Request belongs to the GTK side until onResponse deletes it.
      g_main_context_invoke(nullptr, &showDialog, request);
    }
    std::unique_lock lock(pending->mutex);
    pending->done.wait(lock, [&] { return pending->answered; });
    DialogOutcome outcome = pending->outcome;
    lock.unlock();
    // The outcome was copied under the Pending's lock. Unregistering takes the registry lock
    // separately, so this thread never holds both locks at once.
    auto& r = registry();
    std::lock_guard registryLock(r.mutex);
    std::erase(r.waiting, pending);
    return outcome;
  }

  GtkWindow* parent_;
  std::thread::id mainThread_;
};

}  // namespace

std::shared_ptr<platform::FileDialogs> makeGtkDialogs(void* parent) {
  return std::make_shared<GtkDialogsImpl>(static_cast<GtkWindow*>(parent));
}

void shutDownGtkDialogs() {
  std::vector<std::shared_ptr<Pending>> waiting;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.stopped = true;
    // The list is copied and then answered outside the registry lock, so no Pending's mutex is
    // taken while the registry is locked. The copied shared_ptrs keep each Pending alive even if
    // its caller erases it in the meantime.
    waiting = r.waiting;
  }
  for (auto& pending : waiting)
    pending->answer(cancelledOutcome());
}

void setDialogShownHook(DialogShownHook hook) {
  gShownHook = hook;
}

}  // namespace qaymora::desktop
