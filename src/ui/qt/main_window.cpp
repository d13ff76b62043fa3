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
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTimer>
#include <QShowEvent>
#include <QStyle>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>
#include <QShortcut>
#include <QStyleFactory>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>

#include "ui/qt/grid_models.h"
#include "ui/qt/off_row_viewer.h"
#include "ui/qt/window_layout.h"

namespace mdfs::ui::qt {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr int kPumpIntervalMs = 20;
constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
constexpr const char* kDefaultCaption = "mdfsalvage";
constexpr const char* kProduct = "mdfsalvage-gui " MDFS_VERSION;

// Widgets that were built for one control carry its name.
constexpr const char* kControlProperty = "mdfsControl";

// The file dialogs' filters: disk and partition images, data files, page files.
constexpr const char* kImagePatterns = " (*.img *.dd *.raw *.bin *.iso *.vhd *.vhdx *.vmdk *.E01 *.e01 *.001)";
constexpr const char* kDataFilePatterns = " (*.mdf *.ndf *.MDF *.NDF)";
constexpr const char* kPageFilePatterns = " (allmdf*)";
constexpr const char* kCodePageTip = "char/varchar/text列的代码页:自动时按每列的排序规则,否则所有列都用所选代码页";
constexpr const char* kFilterTip = "只显示含有此文字的行";
constexpr const char* kStopTip = "停止正在进行的扫描、组合或读取;已写入的内容保留";
constexpr const char* kSortedListTip = "先点击列表的\"起始页面号\"列排序后可用";

}  // namespace

void ApplyWindowStyle() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  QFont font(kFontFamily);
  font.setPixelSize(12);
  QApplication::setFont(font);
}

bool InstallQtTranslations(Language language) {
  // Qt's own buttons and dialogs (Yes/No, Open/Save, the file dialog) in the
  // window's language: Chinese from Qt's translations, English as Qt writes them.
  static QTranslator* installed = nullptr;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (language != Language::Chinese) return true;
  auto* texts = new QTranslator;
  if (!texts->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete texts;
    return false;
  }
  QCoreApplication::installTranslator(texts);
  installed = texts;
  return true;
}

// ---------------------------------------------------------------------------
// The bindings: which event of which control runs which handler. A new handler
// needs one line here.

const std::vector<MainWindow::Binding>& MainWindow::Bindings() {
  using F = MainWindowModel;
  static const std::vector<Binding> table = {
      {Control::SourceBox, Event::Select, [](F& f, int) { f.ChooseSource(); }},
      {Control::NdfFile, Event::Click, [](F& f, int) { f.ToggleNdfFile(); }},
      {Control::HelpButton, Event::Click, [](F& f, int) { f.ShowHelp(); }},
      {Control::ScanButton, Event::Click, [](F& f, int) { f.ScanSource(); }},
      {Control::OpenSetButton, Event::Enter, [](F& f, int) { f.PrepareToOpenSet(); }},
      {Control::OpenSetButton, Event::Click, [](F& f, int) { f.OpenSet(); }},
      {Control::HeadFileList, Event::Select, [](F& f, int) { f.SelectHeadFile(); }},
      {Control::AssembleButton, Event::Click, [](F& f, int) { f.AssembleDataFile(); }},
      {Control::BrowseButton, Event::Click, [](F& f, int) { f.LoadTables(); }},
      {Control::TableTree, Event::Change, [](F& f, int node) { f.ChooseTable(node); }},
      {Control::ShowRowsButton, Event::Click, [](F& f, int) { f.ShowTableRows(); }},
      {Control::NextRowsButton, Event::Click, [](F& f, int) { f.ShowNextRows(); }},
      {Control::FollowOnButton, Event::Click, [](F& f, int) { f.FindFollowOn(); }},
      {Control::CombineButton, Event::Click, [](F& f, int) { f.CombineChosenFragments(); }},
      {Control::AllPagesButton, Event::Click, [](F& f, int) { f.WriteDataFileFromAllPages(); }},
      {Control::SecondSearchButton, Event::Click, [](F& f, int) { f.SearchMissingFragments(); }},
      {Control::CheckPagesButton, Event::Click, [](F& f, int) { f.CheckChosenFragments(); }},
      {Control::ExportButton, Event::Click, [](F& f, int) { f.ExportOrCancelExport(); }},
      {Control::CodePageBox, Event::Select, [](F& f, int) { f.ChooseCodePage(); }},
      {Control::DeletedRowsToggle, Event::Click, [](F& f, int) { f.ToggleDeletedRows(); }},
      {Control::ChosenFragmentList, Event::Click, [](F& f, int item) { f.PickChosenFragment(item); }},
      {Control::ChosenFragmentList, Event::ColumnClick, [](F& f, int column) { f.SortChosenFragments(column); }},
      {Control::ChosenFragmentList, Event::DblClick, [](F& f, int) { f.HideChosenFragments(); }},
  };
  return table;
}

void MainWindow::Fire(Control control, Event event, int arg) {
  if (syncing_ || dying_) return;  // state copied from the model is no operator's action
  for (const Binding& b : Bindings()) {
    if (control == b.control && b.event == event) {
      // What the handler says is shown in one box when it ends: a click nested in a
      // long operation (refused as busy) shows its own at once.
      const std::size_t mark = pending_messages_.size();
      ++handlers_running_;
      b.handler(form_, arg);
      --handlers_running_;
      Sync();
      ShowPendingMessages(mark);
    }
  }
  if (close_when_stopped_ && form_.activity() == Activity::None) {
    close_when_stopped_ = false;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
  }
}

// ---------------------------------------------------------------------------
// Building the window

MainWindow::MainWindow(std::vector<std::string> drives, QWidget* parent) : QWidget(parent), form_(*this) {
  setWindowTitle(Q(MainWindowModel::kCaption));
  move(MainWindowModel::kBounds.left, MainWindowModel::kBounds.top);

  // The controls lie on a canvas inside a scroll area: the window may be made
  // larger (the tree, grids and memo grow) or smaller than the start arrangement
  // (the canvas scrolls).
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  scroll_ = scroll;
  canvas_ = new QWidget;
  canvas_->setMinimumSize(kStartWidth, kStartHeight);
  scroll->setWidget(canvas_);
  canvas_->installEventFilter(this);

  auto* split = new QSplitter(Qt::Horizontal, canvas_);
  split->setChildrenCollapsible(false);
  split->setHandleWidth(7);
  splitter_ = split;
  auto* panel = new QGroupBox("高级碎片工具(expert tools)  Ctrl+Shift+H", canvas_);
  panel->setVisible(false);
  expert_panel_ = panel;

  for (const ControlState& c : form_.controls()) {
    QWidget* parent_widget = canvas_;
    if (c.parent != Control::Window) parent_widget = widget(c.parent);
    if (InExpertPanel(c.id)) parent_widget = panel;
    QWidget* w = CreateWidget(c, parent_widget ? parent_widget : canvas_);
    w->setProperty(kControlProperty, static_cast<int>(c.id));
    w->setGeometry(c.bounds.left, c.bounds.top, c.bounds.width, c.bounds.height);
    widgets_[c.id] = w;
  }
  split->addWidget(widget(Control::TableTree));
  // Right of the tree: the note on an inferred table's layout over the row grid, and
  // a schema object's definition, which takes the row grid's place while it is shown.
  auto* grid_area = new QWidget;
  auto* grid_column = new QVBoxLayout(grid_area);
  grid_column->setContentsMargins(0, 0, 0, 0);
  grid_column->setSpacing(2);
  auto* note = static_cast<QLabel*>(widget(Control::InferredNote));
  note->setWordWrap(true);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid_column->addWidget(note);
  grid_column->addWidget(widget(Control::RowGrid), 1);
  grid_column->addWidget(widget(Control::DefinitionView), 1);
  split->addWidget(grid_area);
  split->setStretchFactor(0, 0);
  split->setStretchFactor(1, 1);
  split->setSizes({121, 537});
  // The fragment grid lies over the tree and the row grid while it is shown.
  widget(Control::FragmentGrid)->raise();

  // The row grid's filter: rows where any cell holds the text.
  auto* filter = new QLineEdit(canvas_);
  filter->setObjectName("rowFilter");
  filter->setPlaceholderText("筛选(filter)");
  filter->setClearButtonEnabled(true);
  filter->setGeometry(522, 66, 180, 22);
  filter_ = filter;
  connect(filter, &QLineEdit::textChanged, this, [this](const QString& t) {
    if (row_filter_) row_filter_->SetFilterText(t);
  });

  // Stop: ends the running scan, assembly, catalogue load or table read.
  auto* stop = new QPushButton("停止(Stop)", canvas_);
  stop->setAutoDefault(false);
  stop->setEnabled(false);
  stop_ = stop;
  connect(stop, &QPushButton::clicked, this, [this] { form_.RequestStop(); });

  // Which file the window reads: the data file or head file being browsed.
  auto* open_file = new QLabel(canvas_);
  open_file->setTextFormat(Qt::PlainText);
  open_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  open_file_ = open_file;

  for (const ControlState& c : form_.controls()) Connect(c, widget(c.id));


  // The expert switch: shows the fragment tools that the window hides at start.
  auto* expert = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), this);
  connect(expert, &QShortcut::activated, this, [this] {
    form_.SetExpertTools(!form_.expert_tools());
    Sync();
  });
  // Ctrl+C in the row grid copies the selection as tab-separated text with its header.
  auto* copy = new QShortcut(QKeySequence::Copy, widget(Control::RowGrid), nullptr, nullptr, Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, [this] { QGuiApplication::clipboard()->setText(GridSelectionAsText()); });

  last_folder_ = QSettings("mdfsalvage", "mdfsalvage-gui").value("lastFolder").toString();

  form_.set_drive_list(std::move(drives));
  form_.set_product(kProduct);
  form_.Start();
  SetLanguage(language_);  // the view's own captions and tooltips; Sync() follows
  // The start arrangement, or as much of it as the screen shows (the rest scrolls).
  FitOnScreen(QSize(kStartWidth, kStartHeight), QMargins(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0));
  Relayout();
  since_pump_.start();
}

void MainWindow::FitOnScreen(QSize want, QMargins frame) {
  QScreen* s = screen();
  if (!s) {
    resize(want);
    return;
  }
  // The whole window, its title bar and frame included, on the screen's free area:
  // as large as the arrangement wants or the screen allows, at the start position
  // moved as far as needed.
  const QRect avail = s->availableGeometry();
  want = want.boundedTo(QSize(avail.width() - frame.left() - frame.right(), avail.height() - frame.top() - frame.bottom()));
  QPoint at(MainWindowModel::kBounds.left, MainWindowModel::kBounds.top);
  at.setX(std::max(avail.left(), std::min(at.x(), avail.right() + 1 - want.width() - frame.left() - frame.right())));
  at.setY(std::max(avail.top(), std::min(at.y(), avail.bottom() + 1 - want.height() - frame.top() - frame.bottom())));
  move(at);
  resize(want);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (fitted_ || isMaximized() || isFullScreen()) return;
  fitted_ = true;
  // The real frame, known once the window manager has framed the window: the
  // window is fitted again when it reaches past the free area with it.
  QTimer::singleShot(0, this, [this] {
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    if (margins.isNull() || !screen() || screen()->availableGeometry().contains(frame)) return;
    FitOnScreen(size(), margins);
  });
}

void MainWindow::Relayout() {
  const QSize size = canvas_->size();
  const QSize extra = ExtraRoom(size, expert_shown_);
  for (const ControlState& c : form_.controls()) {
    QWidget* w = widget(c.id);
    if (!w || c.parent != Control::Window || c.id == Control::TableTree || c.id == Control::RowGrid ||
        c.id == Control::DefinitionView || c.id == Control::InferredNote)
      continue;
    if (InExpertPanel(c.id)) continue;
    QRect r = PlaceControl(c, extra);
    if (c.kind == ControlKind::Label || c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton)
      r.setSize(r.size().expandedTo(w->size()));
    // A button is at least as wide as its caption (another language, a larger font).
    if (c.kind == ControlKind::Button) r.setWidth(std::max(r.width(), w->sizeHint().width()));
    w->setGeometry(r);
  }
  // The deleted-rows box right of the code page box, however wide its caption made it.
  QWidget* deleted = widget(Control::DeletedRowsToggle);
  const int deleted_left = std::max(deleted->x(), widget(Control::CodePageBox)->geometry().right() + 10);
  deleted->move(deleted_left, deleted->y());
  splitter_->setGeometry(BrowseArea(extra));
  // The filter right of the rows button, however wide its caption made it.
  const int filter_left = std::max(522, widget(Control::ShowRowsButton)->geometry().right() + 8);
  filter_->setGeometry(filter_left, 66, std::max(120, 702 - filter_left), 22);
  stop_->setGeometry(630, 574 + extra.height(), 80, 25);
  open_file_->setGeometry(OpenFileLine(extra));
  if (expert_shown_) {
    // Right of the tree and grids, to the window's right edge, below the top row
    // (the export button ends it).
    const int left = BrowseArea(extra).right() + 20;
    constexpr int kTop = 32;
    const QRect panel(left, kTop, size.width() - left - 4, size.height() - kTop - 4);
    expert_panel_->setGeometry(panel);
    const auto places = PlaceExpertPanel(panel.size(), [this](Control id) { return widget(id)->sizeHint().width(); });
    for (const auto& [id, at] : places) widget(id)->setGeometry(at);
  }
}

void MainWindow::SyncExpertPanel() {
  const bool shown = form_.expert_tools();
  if (shown == expert_shown_) return;
  expert_shown_ = shown;
  expert_panel_->setVisible(shown);
  const int min_width = kStartWidth + (shown ? kExpertPanelWidth : 0);
  canvas_->setMinimumSize(min_width, kStartHeight);
  if (!isMaximized() && !isFullScreen()) {
    QSize want(width() + (shown ? kExpertPanelWidth : -kExpertPanelWidth), height());
    want = want.expandedTo(QSize(std::min(width(), kStartWidth), height()));
    if (QScreen* s = screen()) {
      const QRect avail = s->availableGeometry();
      want = want.boundedTo(avail.size());
      // Wider now: moved left as far as needed to stay on the screen.
      if (x() + want.width() > avail.right() + 1) move(std::max(avail.left(), avail.right() + 1 - want.width()), y());
    }
    resize(want);
  }
  Relayout();
}

QString MainWindow::open_file_text() const { return static_cast<QLabel*>(open_file_)->text(); }

QString MainWindow::GridSelectionAsText() const {
  auto* view = static_cast<QTableView*>(widget(Control::RowGrid));
  const QAbstractItemModel* m = view->model();
  QList<int> rows, cols;
  const QModelIndexList selected = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList{};
  for (const QModelIndex& i : selected) {
    if (!rows.contains(i.row())) rows << i.row();
    if (!cols.contains(i.column())) cols << i.column();
  }
  if (selected.isEmpty()) {
    for (int r = 0; r < m->rowCount(); ++r) rows << r;
  }
  if (selected.isEmpty()) {
    for (int c = 0; c < m->columnCount(); ++c) cols << c;
  }
  std::sort(rows.begin(), rows.end());
  std::sort(cols.begin(), cols.end());
  // Tabs and line breaks inside a value would break the table: they become spaces.
  auto field = [](QString t) {
    t.replace('\t', ' ');
    t.replace('\n', ' ');
    t.replace('\r', ' ');
    return t;
  };
  QStringList lines;
  QStringList header;
  for (int c : cols) header << field(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  lines << header.join('\t');
  for (int r : rows) {
    QStringList cells;
    for (int c : cols) cells << field(m->data(m->index(r, c), Qt::DisplayRole).toString());
    lines << cells.join('\t');
  }
  return lines.join('\n') + '\n';
}

QString MainWindow::DialogFolder(std::string_view file_name) const {
  const QString name = Q(file_name);
  if (last_folder_.isEmpty() || QFileInfo(name).isAbsolute()) return name;
  return last_folder_ + '/' + name;
}

void MainWindow::RememberFolder(const QString& path) {
  last_folder_ = QFileInfo(path).absolutePath();
  QSettings("mdfsalvage", "mdfsalvage-gui").setValue("lastFolder", last_folder_);
}

MainWindow::~MainWindow() {
  // The widgets go while the form model they read from is still there.
  dying_ = true;
  for (auto& [name, model] : grid_models_) model->SetSource({});
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget* MainWindow::widget(Control name) const {
  auto it = widgets_.find(name);
  return it == widgets_.end() ? nullptr : it->second;
}

QWidget* MainWindow::CreateWidget(const ControlState& c, QWidget* parent) {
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
      if (c.id == Control::SourceSectors || c.id == Control::ScanSector) {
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
      box->view()->setMinimumWidth(c.id == Control::PartitionBox ? 0 : 300);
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
    case ControlKind::TextView: {
      // Selectable and copyable, never editable; code keeps its lines and columns.
      auto* m = new QPlainTextEdit(parent);
      m->setReadOnly(true);
      m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      m->setLineWrapMode(QPlainTextEdit::NoWrap);
      m->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
      return m;
    }
    case ControlKind::TreeView: {
      auto* t = new QTreeWidget(parent);
      t->setHeaderHidden(true);
      t->setColumnCount(1);
      // A name longer than the tree is wide loses its middle, not its end: an inferred
      // table's 17-digit id keeps its last digits and its "(inferred)" mark in sight
      // (the whole caption is the item's tool tip). The column is fitted to the
      // tree whenever the tree's width changes (FitTreeColumn).
      t->header()->setStretchLastSection(false);
      t->setTextElideMode(Qt::ElideMiddle);
      t->viewport()->installEventFilter(this);
      t->setMinimumWidth(80);
      // Enter or a double click on a table shows its rows, as the browse button does.
      connect(t, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        if (!item || !item->parent() || item->childCount() > 0 || !form_.c(Control::ShowRowsButton).enabled) return;
        Fire(Control::ShowRowsButton, Event::Click);
      });
      return t;
    }
    case ControlKind::StringGrid: {
      auto* v = new QTableView(parent);
      auto* model = new GridModel(v);
      model->SetSource(form_.Grid(c.id));
      if (c.id == Control::RowGrid) {
        // The row grid sorts on a header click and filters; the fragment grid
        // keeps the order the assembly reads it in.
        row_filter_ = new RowFilterModel(v);
        row_filter_->setSourceModel(model);
        v->setModel(row_filter_);
        v->setSortingEnabled(true);
        v->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        v->setSelectionBehavior(QAbstractItemView::SelectItems);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
      } else {
        // The fragment grid's captions are the window's own, in its language.
        model->SetHeaderText([this](const std::string& caption) { return Q(Tr(caption)); });
        v->setModel(model);
      }
      v->verticalHeader()->setVisible(false);
      v->verticalHeader()->setDefaultSectionSize(20);
      v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
      v->horizontalHeader()->setDefaultSectionSize(64);
      v->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
      v->horizontalHeader()->setHighlightSections(false);
      if (c.id != Control::RowGrid) v->setSelectionBehavior(QAbstractItemView::SelectRows);
      v->setWordWrap(false);
      for (std::size_t i = 0; i < c.column_widths.size(); ++i) {
        v->setColumnWidth(static_cast<int>(i), c.column_widths[i]);
      }
      grid_models_[c.id] = model;
      if (c.id == Control::RowGrid) {
        // Double click or Enter on a value stored off-row opens the value viewer.
        connect(v, &QAbstractItemView::activated, this, [this, model](const QModelIndex& shown) {
          const QModelIndex index = row_filter_->mapToSource(shown);
          std::optional<OffRowView> view = form_.ViewOffRowCell(index.column(), index.row() + 1);
          if (!view) return;
          const QString title = model->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
          OffRowViewer viewer(std::move(*view), title, language_, this);
          viewer.exec();
        });
      }
      return v;
    }
    case ControlKind::ListView: {
      auto* v = new QTreeView(parent);
      auto* model = new GridModel(v);
      model->SetSource(form_.Grid(c.id));
      model->SetHeaderText([this](const std::string& caption) { return Q(Tr(caption)); });
      v->setModel(model);
      grid_models_[c.id] = model;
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

void MainWindow::Connect(const ControlState& c, QWidget* w) {
  const Control name = c.id;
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
  if (watched == canvas_ && event->type() == QEvent::Resize) {
    Relayout();
    return false;
  }
  if (event->type() == QEvent::Resize && watched == static_cast<QAbstractScrollArea*>(widget(Control::TableTree))->viewport()) {
    FitTreeColumn();
    return false;
  }
  if (event->type() == QEvent::FocusIn) {
    const QVariant id = watched->property(kControlProperty);
    if (id.isValid()) Fire(static_cast<Control>(id.toInt()), Event::Enter);
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing in the middle of a scan or a load would pull the window away from the
  // operation that is still writing into it: the operator may stop it first, and
  // the window closes once it has ended.
  if (form_.activity() != Activity::None) {
    event->ignore();
    if (ask("正在进行的操作将被停止,已写入的内容保留。停止并关闭吗?", "mdfsalvage")) {
      close_when_stopped_ = true;
      form_.RequestStop();
    }
    return;
  }
  event->accept();
}

// ---------------------------------------------------------------------------
// Mirroring the model

void MainWindow::Sync() {
  syncing_ = true;
  for (const ControlState& c : form_.controls()) {
    if (QWidget* w = widget(c.id)) SyncControl(c, w);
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
    // The row grid's columns are as wide as their names and the first rows' values
    // (up to a limit; the tooltip shows the whole value).
    if (table && widths.empty()) {
      const QFontMetrics fm(table->horizontalHeader()->font());
      const int sample = std::min(model->rowCount(), 50);
      for (int col = 0; col < model->columnCount(); ++col) {
        int want = fm.horizontalAdvance(model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString()) + 24;
        for (int row = 0; row < sample; ++row) {
          const QString text = model->data(model->index(row, col), Qt::DisplayRole).toString().section('\n', 0, 0);
          want = std::max(want, fm.horizontalAdvance(text.left(200)) + 16);
        }
        table->setColumnWidth(col, std::clamp(want, 48, 320));
      }
    }
  }
  if (form_.tree_revision() != tree_revision_) RebuildTree();
  SyncExpertPanel();
  const bool busy = form_.activity() != Activity::None;
  if (stop_->isEnabled() != busy) stop_->setEnabled(busy);
  const QString open = Q(Tr(form_.OpenFileDescription()));
  if (static_cast<QLabel*>(open_file_)->text() != open) static_cast<QLabel*>(open_file_)->setText(open);
  const std::optional<Control> focus = form_.TakeFocusRequest();
  if (QWidget* w = focus ? widget(*focus) : nullptr) w->setFocus();
  syncing_ = false;
}

// The dialog filter for the files the form model's dialog is about, in the window's language.
QString MainWindow::DialogFilter() const {
  const std::string all = Tr("所有文件") + " (*)";
  std::string filter;
  switch (form_.dialog_files()) {
    case DialogFiles::DiskImage: filter = Tr("磁盘或分区镜像") + kImagePatterns; break;
    case DialogFiles::DataFile: filter = Tr("SQL Server 数据文件") + kDataFilePatterns; break;
    case DialogFiles::PageFile: filter = Tr("碎片文件") + kPageFilePatterns; break;
    case DialogFiles::Any: break;
  }
  return Q(filter.empty() ? all : filter + ";;" + all);
}

void MainWindow::SetLanguage(Language language) {
  language_ = language;
  tree_revision_ = ~form_.tree_revision();  // the groups' captions in the new language
  // The English title names the product and its version as --version prints them;
  // the Chinese one is the window's own caption.
  setWindowTitle(language == Language::Chinese ? Q(MainWindowModel::kCaption)
                                               : Q(std::string(kProduct) + " - " + Tr(MainWindowModel::kCaption)));
  static_cast<QLineEdit*>(filter_)->setPlaceholderText(Q(Tr("筛选(filter)")));
  static_cast<QPushButton*>(stop_)->setText(Q(Tr("停止(Stop)")));
  static_cast<QGroupBox*>(expert_panel_)->setTitle(Q(Tr("高级碎片工具(expert tools)") + "  Ctrl+Shift+H"));
  filter_->setToolTip(Q(Tr(kFilterTip)));
  stop_->setToolTip(Q(Tr(kStopTip)));
  widget(Control::CodePageBox)->setToolTip(Q(Tr(kCodePageTip)));
  // The three list tools need the chosen-fragment list sorted by its first page.
  for (Control name : {Control::CombineButton, Control::SecondSearchButton, Control::CheckPagesButton}) widget(name)->setToolTip(Q(Tr(kSortedListTip)));
  // Their items include captions: drawn again in the language.
  for (auto& [name, model] : grid_models_) {
    if (name != Control::RowGrid && model->columnCount() > 0) emit model->headerDataChanged(Qt::Horizontal, 0, model->columnCount() - 1);
  }
  shown_items_.erase(Control::SourceBox);
  shown_items_.erase(Control::CodePageBox);
  shown_items_.erase(Control::HeadFileList);  // its caption for pages without a file header
  Sync();
  Relayout();  // captions of another width
}

void MainWindow::SyncControl(const ControlState& c, QWidget* w) {
  if (w->isHidden() == c.visible) w->setVisible(c.visible);
  if (w->isEnabled() != c.enabled) w->setEnabled(c.enabled);
  // Captions in the window's language; what an edit holds (paths, numbers) as it is.
  const QString text = Q(c.kind == ControlKind::Edit ? c.text : Tr(c.text));
  switch (c.kind) {
    case ControlKind::Label: {
      auto* l = static_cast<QLabel*>(w);
      if (c.id == Control::TableName) {
        // A long table name is shortened in its middle before it runs into the rows
        // count; the whole name is its tooltip.
        if (l->toolTip() == text && !text.isEmpty()) break;
        const int room = std::max(c.bounds.width, widget(Control::RowsShownTitle)->x() - l->x() - 4);
        l->setText(l->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
        l->setToolTip(text);
        l->resize(room, std::max(c.bounds.height, l->sizeHint().height()));
        break;
      }
      if (l->text() != text) {
        l->setText(text);
        // The note over the row grid wraps in the grid's column, which places it.
        if (c.id == Control::InferredNote) break;
        // Labels grow with their caption instead of cutting it off.
        const QSize hint = l->sizeHint();
        l->resize(std::max(c.bounds.width, hint.width()), std::max(c.bounds.height, hint.height()));
      }
      break;
    }
    case ControlKind::Button: {
      auto* b = static_cast<QPushButton*>(w);
      if (b->text() != text) {
        b->setText(text);
        // A caption longer than the button (another language) widens it instead of being cut.
        if (b->sizeHint().width() > b->width()) b->resize(b->sizeHint().width(), b->height());
      }
      break;
    }
    case ControlKind::Edit: {
      auto* e = static_cast<QLineEdit*>(w);
      if (e->text() != text) e->setText(text);
      if (e->isReadOnly() != c.read_only) e->setReadOnly(c.read_only);
      break;
    }
    case ControlKind::ComboBox: {
      auto* box = static_cast<QComboBox*>(w);
      auto& shown = shown_items_[c.id];
      if (shown != c.items) {
        box->clear();
        // The drive box ("img文件", partitions, "整个磁盘") and the code page box hold
        // captions; the head file box lists paths, and a caption for pages found
        // without their file header.
        for (std::size_t i = 0; i < c.items.size(); ++i) {
          const bool caption = c.id != Control::HeadFileList || (i < c.item_is_caption.size() && c.item_is_caption[i]);
          box->addItem(Q(caption ? Tr(c.items[i]) : c.items[i]));
        }
        shown = c.items;
        for (std::size_t i = 0; i < c.item_tips.size() && i < c.items.size(); ++i) {
          if (!c.item_tips[i].empty()) box->setItemData(static_cast<int>(i), Q(c.item_tips[i]), Qt::ToolTipRole);
        }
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
      if (b->text() != text) {
        b->setText(text);
        // A caption longer than the box (another language) widens it instead of being cut.
        if (b->sizeHint().width() > b->width()) b->resize(b->sizeHint().width(), b->height());
      }
      if (b->isChecked() != c.checked) b->setChecked(c.checked);
      break;
    }
    case ControlKind::GroupBox:
      if (static_cast<QGroupBox*>(w)->title() != text) static_cast<QGroupBox*>(w)->setTitle(text);
      break;
    case ControlKind::Memo: {
      auto* m = static_cast<QPlainTextEdit*>(w);
      MemoShown& shown = memo_shown_[c.id];
      if (shown.epoch != c.memo_epoch || shown.lines > c.lines.size()) {
        m->clear();
        shown = {c.memo_epoch, 0};
      }
      if (shown.lines < c.lines.size()) {
        QStringList add;
        for (std::size_t i = shown.lines; i < c.lines.size(); ++i) add << Q(Tr(c.lines[i]));
        m->appendPlainText(add.join('\n'));
        shown.lines = c.lines.size();
        m->verticalScrollBar()->setValue(m->verticalScrollBar()->maximum());
      }
      break;
    }
    case ControlKind::Gauge: {
      auto* g = static_cast<QProgressBar*>(w);
      if (g->value() != c.position) g->setValue(c.position);
      const QString format = text.isEmpty() ? QString("%p%") : "%p%   " + text;
      if (g->format() != format) g->setFormat(format);
      break;
    }
    case ControlKind::TextView: {
      // Data (T-SQL as stored): shown as it is, in no language of the window's.
      auto* m = static_cast<QPlainTextEdit*>(w);
      const QString data = Q(c.text);
      if (m->toPlainText() != data) m->setPlainText(data);
      break;
    }
    case ControlKind::TreeView:
    case ControlKind::StringGrid:
    case ControlKind::ListView:
      break;
  }
}

void MainWindow::RebuildTree() {
  auto* t = static_cast<QTreeWidget*>(widget(Control::TableTree));
  tree_revision_ = form_.tree_revision();
  t->clear();
  const TreeNode& root = form_.TableTree();
  auto* r = new QTreeWidgetItem(t, QStringList{Q(root.caption)});
  r->setData(0, Qt::UserRole, -1);
  // Table and object names are data; the groups' captions are the window's own.
  const auto caption = [this](const TreeNode& n) { return Q(n.window_text ? Tr(n.caption) : n.caption); };
  for (std::size_t i = 0; i < root.children.size(); ++i) {
    const TreeNode& node = root.children[i];
    auto* child = new QTreeWidgetItem(r, QStringList{caption(node)});
    child->setData(0, Qt::UserRole, static_cast<int>(i));
    child->setToolTip(0, caption(node));
    for (std::size_t j = 0; j < node.children.size(); ++j) {
      auto* leaf = new QTreeWidgetItem(child, QStringList{caption(node.children[j])});
      leaf->setData(0, Qt::UserRole, form_.TreeItemId(static_cast<int>(i), static_cast<int>(j)));
      leaf->setToolTip(0, leaf->text(0));
    }
  }
  t->expandAll();
  // Long names (inferred tables are named by a 17-digit id, groups add a mark): the
  // tree widens to show them, up to two fifths of the browse area; the grid keeps the rest.
  auto* split = static_cast<QSplitter*>(splitter_);
  const QList<int> sizes = split->sizes();
  t->resizeColumnToContents(0);
  const int wanted = t->columnWidth(0) + 2 * t->frameWidth() + 4;
  const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
  if (!root.children.empty() && total > 0 && wanted > sizes[0]) {
    const int tree_width = std::min(wanted, total * 2 / 5);
    split->setSizes({tree_width, total - tree_width});
  }
  FitTreeColumn();
}

void MainWindow::FitTreeColumn() {
  // As wide as the widest caption, but no wider than the tree shows: a longer
  // caption is elided in its middle instead of running out of sight.
  auto* t = static_cast<QTreeWidget*>(widget(Control::TableTree));
  t->resizeColumnToContents(0);
  const int room = t->viewport()->width();
  if (t->columnWidth(0) > room) t->setColumnWidth(0, std::max(room, 40));
}

// ---------------------------------------------------------------------------
// Operator

void MainWindow::tell(std::string_view text, std::string_view caption) {
  Sync();
  if (dialogs_) return dialogs_->tell(Tr(text), Tr(caption));
  pending_messages_.push_back({Q(Tr(text)), caption.empty() ? QString(kDefaultCaption) : Q(Tr(caption))});
  if (handlers_running_ == 0) ShowPendingMessages();
}

void MainWindow::ShowPendingMessages(std::size_t from) {
  if (from >= pending_messages_.size()) return;
  std::vector<Message> shown(pending_messages_.begin() + static_cast<std::ptrdiff_t>(from), pending_messages_.end());
  pending_messages_.resize(from);
  QStringList texts;
  for (const Message& m : shown) texts << m.text;
  // Several messages of one action: one box, in the order they were said, under
  // the caption of the last (the action's own account).
  QMessageBox box(QMessageBox::NoIcon, shown.back().caption, texts.join("\n\n"), QMessageBox::Ok, this);
  box.setObjectName("mdfsMessages");
  box.exec();
}

bool MainWindow::ask(std::string_view text, std::string_view caption) {
  Sync();
  if (dialogs_) return dialogs_->ask(Tr(text), Tr(caption));
  ShowPendingMessages();
  QMessageBox box(QMessageBox::Question, Q(Tr(caption)), Q(Tr(text)), QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> MainWindow::choose_open_path(std::string_view title, std::string_view file_name) {
  Sync();
  if (dialogs_) return dialogs_->choose_open_path(title, file_name);
  ShowPendingMessages();
  const QString path = QFileDialog::getOpenFileName(this, Q(Tr(title)), DialogFolder(file_name), DialogFilter(), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  RememberFolder(path);
  return S(path);
}

std::optional<std::string> MainWindow::choose_save_path(std::string_view title, std::string_view file_name) {
  Sync();
  if (dialogs_) return dialogs_->choose_save_path(title, file_name);
  ShowPendingMessages();
  const QString path = QFileDialog::getSaveFileName(this, Q(Tr(title)), DialogFolder(file_name), DialogFilter(), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  RememberFolder(path);
  return S(path);
}

std::optional<SavePathChoice> MainWindow::choose_save_path_typed(std::string_view title, std::string_view file_name,
                                                               const std::vector<FileType>& types) {
  Sync();
  if (dialogs_) return dialogs_->choose_save_path_typed(title, file_name, types);
  ShowPendingMessages();
  QStringList filters;
  for (const FileType& t : types)
    filters << (t.caption.find('(') != std::string::npos ? Q(t.caption) : Q(t.caption + " (" + t.patterns + ")"));
  QString selected = filters.isEmpty() ? QString() : filters.front();
  const QString path = QFileDialog::getSaveFileName(this, Q(Tr(title)), DialogFolder(file_name), filters.join(";;"), &selected,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return std::nullopt;
  RememberFolder(path);
  return SavePathChoice{S(path), static_cast<int>(filters.indexOf(selected))};
}

std::string MainWindow::input_text(std::string_view caption, std::string_view prompt, std::string_view default_text) {
  Sync();
  if (dialogs_) return dialogs_->input_text(caption, prompt, default_text);
  ShowPendingMessages();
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
