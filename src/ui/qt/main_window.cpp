#include "ui/qt/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleFactory>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include "ui/qt/grid_models.h"
#include "ui/qt/off_row_viewer.h"

namespace mdfs::ui::qt {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr int kPumpIntervalMs = 20;
constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
constexpr const char* kDefaultCaption = "mdfsalvage";

// Widgets that were built for one control carry its name.
constexpr const char* kControlProperty = "mdfsControl";

}  // namespace

void ApplyWindowStyle() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  QFont font(kFontFamily);
  font.setPixelSize(12);
  QApplication::setFont(font);
}

// ---------------------------------------------------------------------------
// The bindings: which event of which control runs which handler. A new handler
// needs one line here.

const std::vector<MainWindow::Binding>& MainWindow::Bindings() {
  using F = Tfrmfindmdffile;
  static const std::vector<Binding> table = {
      {"ComboBox1", Event::Select, [](F& f, int) { f.ComboBox1Select(); }},
      {"CheckBox1", Event::Click, [](F& f, int) { f.CheckBox1Click(); }},
      {"Button1", Event::Click, [](F& f, int) { f.Button1Click(); }},
      {"Button2", Event::Click, [](F& f, int) { f.Button2Click(); }},
      {"Button6", Event::Enter, [](F& f, int) { f.Button6Enter(); }},
      {"Button6", Event::Click, [](F& f, int) { f.Button6Click(); }},
      {"ComboBox2", Event::Select, [](F& f, int) { f.ComboBox2Select(); }},
      {"Button3", Event::Click, [](F& f, int) { f.Button3Click(); }},
      {"Button5", Event::Click, [](F& f, int) { f.Button5Click(); }},
      {"TreeView1", Event::Change, [](F& f, int node) { f.TreeView1Change(node); }},
      {"Button7", Event::Click, [](F& f, int) { f.Button7Click(); }},
      {"Button4", Event::Click, [](F& f, int) { f.Button4Click(); }},
      {"Button9", Event::Click, [](F& f, int) { f.Button9Click(); }},
      {"Button8", Event::Click, [](F& f, int) { f.Button8Click(); }},
      {"Button10", Event::Click, [](F& f, int) { f.Button10Click(); }},
      {"Button11", Event::Click, [](F& f, int) { f.Button11Click(); }},
      {"Button12", Event::Click, [](F& f, int) { f.Button12Click(); }},
      {"Button13", Event::Click, [](F& f, int) { f.Button13Click(); }},
      {"Button14", Event::Click, [](F& f, int) { f.Button14Click(); }},
      {"ListView4", Event::Click, [](F& f, int item) { f.ListView4Click(item); }},
      {"ListView4", Event::ColumnClick, [](F& f, int column) { f.ListView4ColumnClick(column); }},
      {"ListView4", Event::DblClick, [](F& f, int) { f.ListView4DblClick(); }},
  };
  return table;
}

void MainWindow::Fire(std::string_view control, Event event, int arg) {
  if (syncing_ || dying_) return;  // state copied from the model is no operator's action
  for (const Binding& b : Bindings()) {
    if (control == b.control && b.event == event) {
      b.handler(form_, arg);
      Sync();
    }
  }
}

// ---------------------------------------------------------------------------
// Building the window

MainWindow::MainWindow(std::vector<std::string> drives, QWidget* parent) : QWidget(parent), form_(*this) {
  setWindowTitle(Q(Tfrmfindmdffile::kCaption));
  setFixedSize(Tfrmfindmdffile::kBounds.width, Tfrmfindmdffile::kBounds.height);
  move(Tfrmfindmdffile::kBounds.left, Tfrmfindmdffile::kBounds.top);

  for (const Control& c : form_.controls()) {
    QWidget* parent_widget = this;
    if (!c.parent.empty()) parent_widget = widget(c.parent);
    QWidget* w = CreateWidget(c, parent_widget ? parent_widget : this);
    w->setProperty(kControlProperty, Q(c.name));
    w->setGeometry(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
    widgets_[c.name] = w;
  }
  for (const Control& c : form_.controls()) Connect(c, widget(c.name));

  // The expert switch: shows the fragment tools that the window hides at start.
  auto* expert = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), this);
  connect(expert, &QShortcut::activated, this, [this] {
    form_.SetExpertTools(!form_.expert_tools());
    Sync();
  });

  form_.set_drive_list(std::move(drives));
  form_.FormCreate();
  Sync();
  since_pump_.start();
}

MainWindow::~MainWindow() {
  // The widgets go while the form model they read from is still there.
  dying_ = true;
  for (auto& [name, model] : grid_models_) model->SetSource({});
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* MainWindow::widget(std::string_view name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

QWidget* MainWindow::CreateWidget(const Control& c, QWidget* parent) {
  switch (c.kind) {
    case ControlKind::Label: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      QPalette p = l->palette();
      if (c.red) p.setColor(QPalette::WindowText, Qt::red);
      l->setPalette(p);
      QFont f = l->font();
      f.setBold(c.bold);
      l->setFont(f);
      return l;
    }
    case ControlKind::Button: {
      auto* b = new QPushButton(parent);
      QFont f = b->font();
      f.setBold(c.bold);
      b->setFont(f);
      b->setAutoDefault(false);
      return b;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(parent);
      // Read-only progress fields are drawn in the window colour.
      if (c.name == "Edit1" || c.name == "edtsec") {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Window));
        e->setPalette(p);
      }
      return e;
    }
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(parent);
      box->setEditable(c.editable);
      box->setInsertPolicy(QComboBox::NoInsert);
      box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      // The drop-down list may be wider than the box, as paths are long.
      box->view()->setMinimumWidth(c.name == "ComboBox3" ? 0 : 300);
      return box;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(parent);
    case ControlKind::RadioButton: {
      auto* r = new QRadioButton(parent);
      r->setAutoExclusive(false);  // the form model keeps one checked per group
      return r;
    }
    case ControlKind::GroupBox:
      return new QGroupBox(parent);
    case ControlKind::Memo: {
      auto* m = new QPlainTextEdit(parent);
      m->setReadOnly(true);
      m->setLineWrapMode(QPlainTextEdit::NoWrap);
      m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      return m;
    }
    case ControlKind::TreeView: {
      auto* t = new QTreeWidget(parent);
      t->setHeaderHidden(true);
      t->setColumnCount(1);
      return t;
    }
    case ControlKind::StringGrid: {
      auto* v = new QTableView(parent);
      auto* model = new GridModel(v);
      model->SetSource(form_.Grid(c.name));
      v->setModel(model);
      v->verticalHeader()->setVisible(false);
      v->verticalHeader()->setDefaultSectionSize(20);
      v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      v->horizontalHeader()->setDefaultSectionSize(64);
      v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
      v->horizontalHeader()->setHighlightSections(false);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setWordWrap(false);
      for (std::size_t i = 0; i < c.column_widths.size(); ++i) {
        v->setColumnWidth(static_cast<int>(i), c.column_widths[i]);
      }
      grid_models_[c.name] = model;
      if (c.name == "StringGrid1") {
        // Double click or Enter on a value stored off-row opens the value viewer.
        connect(v, &QAbstractItemView::activated, this, [this, model](const QModelIndex& index) {
          std::optional<OffRowView> view = form_.ViewOffRowCell(index.column(), index.row() + 1);
          if (!view) return;
          const QString title = model->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
          OffRowViewer viewer(std::move(*view), title, this);
          viewer.exec();
        });
      }
      return v;
    }
    case ControlKind::ListView: {
      auto* v = new QTreeView(parent);
      auto* model = new GridModel(v);
      model->SetSource(form_.Grid(c.name));
      v->setModel(model);
      grid_models_[c.name] = model;
      v->setRootIsDecorated(false);
      v->setUniformRowHeights(true);
      v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setSelectionMode(QAbstractItemView::SingleSelection);
      v->setSortingEnabled(false);  // the list sorts itself on a column click
      v->header()->setSectionsClickable(true);
      v->header()->setStretchLastSection(false);
      for (std::size_t i = 0; i < c.column_widths.size(); ++i) {
        v->setColumnWidth(static_cast<int>(i), c.column_widths[i]);
      }
      return v;
    }
    case ControlKind::Gauge: {
      auto* g = new QProgressBar(parent);
      g->setRange(0, 100);
      g->setValue(0);
      g->setAlignment(Qt::AlignCenter);
      g->setStyleSheet("QProgressBar::chunk { background-color: teal; }");
      return g;
    }
  }
  return new QWidget(parent);
}

void MainWindow::Connect(const Control& c, QWidget* w) {
  const std::string name = c.name;
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    // A press focuses the button first, as a mouse click does on a focusable
    // button; the focus event runs before the click handler.
    connect(b, &QPushButton::pressed, this, [this, name] { Fire(name, Event::Enter); });
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, name] { Fire(name, Event::Click); });
  } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
    connect(box, &QCheckBox::clicked, this, [this, name](bool on) {
      if (syncing_) return;
      form_.SetChecked(name, on);
      Fire(name, Event::Click);
      Sync();
    });
  } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
    connect(r, &QRadioButton::clicked, this, [this, name] {
      if (syncing_) return;
      form_.SetChecked(name, true);
      Fire(name, Event::Click);
      Sync();
    });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    connect(e, &QLineEdit::textEdited, this, [this, name](const QString& t) { form_.SetText(name, S(t)); });
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    if (cb->lineEdit()) {
      connect(cb->lineEdit(), &QLineEdit::textEdited, this,
              [this, name](const QString& t) { form_.SetText(name, S(t)); });
    }
    connect(cb, qOverload<int>(&QComboBox::activated), this, [this, name](int index) {
      if (syncing_) return;
      form_.SelectItem(name, index);
      Fire(name, Event::Select);
      Sync();
    });
  } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
    connect(t, &QTreeWidget::currentItemChanged, this, [this, name](QTreeWidgetItem* item, QTreeWidgetItem*) {
      if (syncing_ || !item) return;
      Fire(name, Event::Change, item->data(0, Qt::UserRole).toInt());
    });
  } else if (auto* lv = qobject_cast<QTreeView*>(w)) {
    connect(lv, &QTreeView::clicked, this, [this, name](const QModelIndex& i) { Fire(name, Event::Click, i.row()); });
    connect(lv, &QTreeView::doubleClicked, this, [this, name](const QModelIndex&) { Fire(name, Event::DblClick); });
    connect(lv->header(), &QHeaderView::sectionClicked, this,
            [this, name](int column) { Fire(name, Event::ColumnClick, column); });
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    const QVariant name = watched->property(kControlProperty);
    if (name.isValid()) Fire(S(name.toString()), Event::Enter);
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing in the middle of a scan or a load would pull the window away from the
  // operation that is still writing into it; the operator waits for it to end.
  if (form_.activity() != Activity::None) {
    tell(Tfrmfindmdffile::kBusyMessage);
    event->ignore();
    return;
  }
  event->accept();
}

// ---------------------------------------------------------------------------
// Mirroring the model

void MainWindow::Sync() {
  syncing_ = true;
  for (const Control& c : form_.controls()) {
    if (QWidget* w = widget(c.name)) SyncControl(c, w);
  }
  for (auto& [name, model] : grid_models_) {
    if (!model->Refresh()) continue;
    // A reset forgets the column widths the form gives.
    const auto& widths = form_.c(name).column_widths;
    auto* view = static_cast<QAbstractItemView*>(widget(name));
    auto* table = qobject_cast<QTableView*>(view);
    auto* tree = qobject_cast<QTreeView*>(view);
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (table) table->setColumnWidth(static_cast<int>(i), widths[i]);
      if (tree) tree->setColumnWidth(static_cast<int>(i), widths[i]);
    }
    // The row grid's columns are wide enough for their names (up to a limit), so
    // long column names stay readable; the cells are not measured.
    if (table && widths.empty()) {
      const QFontMetrics fm(table->horizontalHeader()->font());
      for (int col = 0; col < model->columnCount(); ++col) {
        const QString caption = model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        table->setColumnWidth(col, std::clamp(fm.horizontalAdvance(caption) + 16, 64, 240));
      }
    }
  }
  if (form_.tree_revision() != tree_revision_) RebuildTree();
  const std::string focus = form_.TakeFocusRequest();
  if (QWidget* w = focus.empty() ? nullptr : widget(focus)) w->setFocus();
  syncing_ = false;
}

void MainWindow::SyncControl(const Control& c, QWidget* w) {
  if (w->isHidden() == c.visible) w->setVisible(c.visible);
  if (w->isEnabled() != c.enabled) w->setEnabled(c.enabled);
  const QString text = Q(c.text);
  switch (c.kind) {
    case ControlKind::Label: {
      auto* l = static_cast<QLabel*>(w);
      if (l->text() != text) {
        l->setText(text);
        // Labels grow with their caption instead of cutting it off.
        const QSize hint = l->sizeHint();
        l->resize(std::max(c.bounds.width, hint.width()), std::max(c.bounds.height, hint.height()));
      }
      break;
    }
    case ControlKind::Button:
      if (static_cast<QPushButton*>(w)->text() != text) static_cast<QPushButton*>(w)->setText(text);
      break;
    case ControlKind::Edit: {
      auto* e = static_cast<QLineEdit*>(w);
      if (e->text() != text) e->setText(text);
      if (e->isReadOnly() != c.read_only) e->setReadOnly(c.read_only);
      break;
    }
    case ControlKind::ComboBox: {
      auto* box = static_cast<QComboBox*>(w);
      auto& shown = shown_items_[c.name];
      if (shown != c.items) {
        box->clear();
        for (const auto& item : c.items) box->addItem(Q(item));
        shown = c.items;
      }
      if (box->currentIndex() != c.item_index) box->setCurrentIndex(c.item_index);
      if (box->isEditable()) {
        if (box->currentText() != text) box->setEditText(text);
      } else if (box->placeholderText() != text) {
        box->setPlaceholderText(text);  // shown while no item is selected
      }
      break;
    }
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
      auto* b = static_cast<QAbstractButton*>(w);
      if (b->text() != text) b->setText(text);
      if (b->isChecked() != c.checked) b->setChecked(c.checked);
      break;
    }
    case ControlKind::GroupBox:
      if (static_cast<QGroupBox*>(w)->title() != text) static_cast<QGroupBox*>(w)->setTitle(text);
      break;
    case ControlKind::Memo: {
      auto* m = static_cast<QPlainTextEdit*>(w);
      MemoShown& shown = memo_shown_[c.name];
      if (shown.epoch != c.memo_epoch || shown.lines > c.lines.size()) {
        m->clear();
        shown = {c.memo_epoch, 0};
      }
      if (shown.lines < c.lines.size()) {
        QStringList add;
        for (std::size_t i = shown.lines; i < c.lines.size(); ++i) add << Q(c.lines[i]);
        m->appendPlainText(add.join('\n'));
        shown.lines = c.lines.size();
        m->verticalScrollBar()->setValue(m->verticalScrollBar()->maximum());
      }
      break;
    }
    case ControlKind::Gauge: {
      auto* g = static_cast<QProgressBar*>(w);
      if (g->value() != c.position) g->setValue(c.position);
      break;
    }
    case ControlKind::TreeView:
    case ControlKind::StringGrid:
    case ControlKind::ListView:
      break;
  }
}

void MainWindow::RebuildTree() {
  auto* t = static_cast<QTreeWidget*>(widget("TreeView1"));
  tree_revision_ = form_.tree_revision();
  t->clear();
  const TreeNode& root = form_.TreeView1();
  auto* r = new QTreeWidgetItem(t, QStringList{Q(root.caption)});
  r->setData(0, Qt::UserRole, -1);
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    auto* child = new QTreeWidgetItem(r, QStringList{Q(root.children[i].caption)});
    child->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  t->expandAll();
}

// ---------------------------------------------------------------------------
// Operator

void MainWindow::tell(std::string_view text, std::string_view caption) {
  Sync();
  if (dialogs_) return dialogs_->tell(text, caption);
  QMessageBox box(QMessageBox::NoIcon, caption.empty() ? QString(kDefaultCaption) : Q(caption), Q(text),
                  QMessageBox::Ok, this);
  box.exec();
}

bool MainWindow::ask(std::string_view text, std::string_view caption) {
  Sync();
  if (dialogs_) return dialogs_->ask(text, caption);
  QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> MainWindow::choose_open_path(std::string_view title, std::string_view file_name) {
  Sync();
  if (dialogs_) return dialogs_->choose_open_path(title, file_name);
  const QString path = QFileDialog::getOpenFileName(this, Q(title), Q(file_name), QString(), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  return S(path);
}

std::optional<std::string> MainWindow::choose_save_path(std::string_view title, std::string_view file_name) {
  Sync();
  if (dialogs_) return dialogs_->choose_save_path(title, file_name);
  const QString path = QFileDialog::getSaveFileName(this, Q(title), Q(file_name), QString(), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  return S(path);
}

std::optional<SavePathChoice> MainWindow::choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                               const std::vector<FileType>& types) {
  Sync();
  if (dialogs_) return dialogs_->choose_save_path_typed(title, file_name, types);
  QStringList filters;
  for (const FileType& t : types)
    filters << (t.caption.find('(') != std::string::npos ? Q(t.caption) : Q(t.caption + " (" + t.patterns + ")"));
  QString selected = filters.isEmpty() ? QString() : filters.front();
  const QString path = QFileDialog::getSaveFileName(this, Q(title), Q(file_name), filters.join(";;"), &selected,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  return SavePathChoice{S(path), static_cast<int>(filters.indexOf(selected))};
}

std::string MainWindow::input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) {
  Sync();
  if (dialogs_) return dialogs_->input_text(caption, prompt, default_text);
  bool ok = false;
  const QString answer =
      QInputDialog::getText(this, Q(caption), Q(prompt), QLineEdit::Normal, Q(default_text), &ok);
  return ok ? S(answer) : std::string(default_text);
}

void MainWindow::memo_line(MemoId memo, std::string_view line) {
  if (dialogs_) dialogs_->memo_line(memo, line);
}
void MainWindow::memo_clear(MemoId memo) {
  if (dialogs_) dialogs_->memo_clear(memo);
}
void MainWindow::show_number(FieldId field, std::int64_t value) {
  if (dialogs_) dialogs_->show_number(field, value);
}
void MainWindow::gauge(int percent) {
  if (dialogs_) dialogs_->gauge(percent);
}

void MainWindow::pump() {
  if (dialogs_) dialogs_->pump();
  if (since_pump_.elapsed() < kPumpIntervalMs) return;
  Sync();
  QCoreApplication::processEvents();
  since_pump_.restart();
}

}  // namespace mdfs::ui::qt
