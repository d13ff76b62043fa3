// The Qt view of the main window. It creates one widget per control of the form
// model, at the control's bounds, mirrors the model's states into the widgets, and
// forwards the operator's clicks, edits and selections to the model's handlers
// through one table of bindings. It is also the model's operator: message boxes,
// Yes/No questions, file dialogs and the input box, and processing of pending
// window messages while a long operation runs.
#pragma once

#include <QElapsedTimer>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/operator.h"
#include "ui/language.h"
#include "ui/main_window_model.h"

namespace mdfs::ui::qt {

class GridModel;
class RowFilterModel;

// The window's look: a font family with CJK glyphs and the Fusion style.
void ApplyWindowStyle();
// Qt's own texts (message box buttons, file dialogs) in the language: Qt's Chinese
// translations installed for Chinese, removed for English. False when they cannot
// be loaded (the translations package is missing).
bool InstallQtTranslations(Language language);

class MainWindow : public QWidget, public Operator {
  Q_OBJECT
 public:
  // drives: the drive box items before "img文件".
  explicit MainWindow(std::vector<std::string> drives, QWidget* parent = nullptr);
  ~MainWindow() override;

  MainWindowModel& form() { return form_; }
  // The widget drawn for a control of the form model (nullptr for an unknown name).
  QWidget* widget(Control control) const;

  // Copies every control's state from the form model into its widget.
  void Sync();

  // The area that holds the controls (scrolled when the window is smaller than
  // the start arrangement), the fragment tools' panel and the open-file line.
  QWidget* canvas() const { return canvas_; }
  QWidget* expert_panel() const { return expert_panel_; }
  QWidget* stop_button() const { return stop_; }
  QString open_file_text() const;

  // The language captions and messages are shown in (Chinese unless set).
  void SetLanguage(Language language);
  // A text of the form model in the window's language.
  std::string Tr(std::string_view text) const { return Translate(text, language_); }
  // The filter of an open or save dialog: the files the form model asks about.
  QString DialogFilter() const;

  // Sends message boxes, questions, dialogs and the input box to another operator
  // (tests answer them from a script); nullptr restores the real dialogs.
  void SetDialogOperator(Operator* op) { dialogs_ = op; }

  // Operator
  void tell(std::string_view text, std::string_view caption = {}) override;
  bool ask(std::string_view text, std::string_view caption) override;
  std::optional<std::string> choose_open_path(std::string_view title, std::string_view file_name) override;
  std::optional<std::string> choose_save_path(std::string_view title, std::string_view file_name) override;
  std::optional<SavePathChoice> choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                       const std::vector<FileType>& types) override;
  std::string input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) override;
  void memo_line(MemoId memo, std::string_view line) override;
  void memo_clear(MemoId memo) override;
  void show_number(FieldId field, std::int64_t value) override;
  void gauge(int percent) override;
  void pump() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Sizes and places the window so that all of it, frame included, lies on the
  // screen's free area (frame: the title bar and borders around the window).
  void FitOnScreen(QSize want, QMargins frame);
  bool fitted_ = false;

  enum class Event { Click, Select, Enter, Change, ColumnClick, DblClick };
  struct Binding {
    Control control;
    Event event;
    std::function<void(MainWindowModel&, int)> handler;
  };
  static const std::vector<Binding>& Bindings();

  QWidget* CreateWidget(const ControlState& c, QWidget* parent);
  void Connect(const ControlState& c, QWidget* w);
  void Fire(Control control, Event event, int arg = 0);
  void SyncControl(const ControlState& c, QWidget* w);
  void RebuildTree();
  // The table tree's one column fitted to the tree's width (long captions elided).
  void FitTreeColumn();
  // Places every control for the canvas's current size.
  void Relayout();
  // Shows or hides the expert panel as the form model says; the window widens
  // for it as far as the screen allows.
  void SyncExpertPanel();
  // The row grid as tab-separated text with its header: the selected rows and
  // columns, or everything shown when nothing is selected.
  QString GridSelectionAsText() const;
  QString DialogFolder(std::string_view file_name) const;
  void RememberFolder(const QString& path);

  MainWindowModel form_;
  std::map<Control, QWidget*> widgets_;
  std::map<Control, std::vector<std::string>> shown_items_;
  struct MemoShown {
    std::uint64_t epoch = 0;
    std::size_t lines = 0;
  };
  std::map<Control, MemoShown> memo_shown_;
  std::map<Control, GridModel*> grid_models_;
  std::uint64_t tree_revision_ = ~std::uint64_t{0};
  QWidget* scroll_ = nullptr;
  QWidget* canvas_ = nullptr;
  QWidget* splitter_ = nullptr;
  QWidget* expert_panel_ = nullptr;
  QWidget* open_file_ = nullptr;
  QWidget* filter_ = nullptr;
  QWidget* stop_ = nullptr;
  bool close_when_stopped_ = false;
  RowFilterModel* row_filter_ = nullptr;
  bool expert_shown_ = false;
  Language language_ = Language::Chinese;
  QString last_folder_;
  Operator* dialogs_ = nullptr;
  // Messages of a handler that runs, shown as one box when it ends (or before it
  // asks the operator anything, so that they keep their order).
  struct Message {
    QString text;
    QString caption;
  };
  std::vector<Message> pending_messages_;
  int handlers_running_ = 0;
  // Shows the messages from position `from` on in one box and drops them.
  void ShowPendingMessages(std::size_t from = 0);
  QElapsedTimer since_pump_;
  bool syncing_ = false;
  bool dying_ = false;
};

}  // namespace mdfs::ui::qt
