/*
 * Chooses the window's language from the locale environment and turns Chinese captions and
 * messages into English through a fixed table. Translate matches the longest table entry that
 * begins the text and keeps whatever follows it, so a message with a path or reason appended still
 * has its known head translated. For Chinese, no lookup is done at all.
 */
#include "ui/language.h"

#include <cstdlib>
#include <utility>

namespace mdfs::ui {

namespace {

// Chinese text -> English text: the window's captions and the messages seen most.
constexpr std::pair<std::string_view, std::string_view> kEnglish[] = {
    {"M(查找MDF文件)版本1.0-----------Lanvo", "mdfsalvage - find and recover SQL Server data files"},
    {"(SQL VER)文件版本选择", "SQL Server version"},
    {"(step1)第一步：请扫描SQL数据文件所在逻辑驱动盘", "Step 1: scan the drive that held the data file"},
    {"扫描的逻辑盘(logic driver)", "Drive to scan"},
    {"(cause by)文件丢失原因", "Cause of the loss"},
    {"(deleted)数据库文件删除恢复", "Deleted database file"},
    {"(format/ghost)格式化或分区导致文件丢失", "Formatted drive or lost partition"},
    {"(scan free secs)只扫描空闲簇", "Scan free clusters only"},
    {"查找NDF文件,文件ID", "Find an NDF file, file id"},
    {"1 scandisk(开始扫描)", "1 Scan the drive"},
    {"(step2)第二步：打开以前扫描好的碎片文件", "Step 2: open a saved fragment set"},
    {"2 (open saved file)打开碎片文件", "2 Open a fragment set"},
    {"(step3)第三步：从列表选择扫描得到的文件", "Step 3: choose a found database file"},
    {"3 (select a file)选择扫描得到的数据库文件", "3 Choose a found database file"},
    {"(step4)第四步：开始组合MDF文件", "Step 4: assemble the data file"},
    {"缺页补零", "Fill gaps"},
    {"4 create mdf file(生成MDF文件)", "4 Create the data file"},
    {"磁盘扇区总数(total sectors)", "Total sectors"},
    {"已经扫描数量(sectors done)", "Sectors done"},
    {"(get data from saved file or a mdf file)从碎片或MDF文件浏览数据", "Browse a fragment set or a data file"},
    {"get selected table data(浏览表数据)", "Show the table's rows"},
    {" 记录数", " Rows"},
    {"next 5000 rows(下一部分数据)", "Next 5000 rows"},
    {"连续块判断", "Judge continuous blocks"},
    {"自动加手工", "Automatic plus manual"},
    {"分析该文件", "Analyse this file"},
    {"二次查找遗漏碎片", "Search missed fragments"},
    {"全面检查页面", "Check every page"},
    {"组合MDF", "Combine data file"},
    {"ABOUT(关于Quorrin)", "About"},
    {"扫描结果请保存到其他磁盘", "Save the scan results on another disk"},
    {"注意:恢复完成前请勿向丢失数据的磁盘写入任何文件,碎片文件和组合生成的MDF文件请保存到其他磁盘",
     "Do not write to the disk that lost the data before recovery ends; save fragment sets and data files on another disk"},
    {"组合完成后可直接浏览表结构和数据,无需数据库服务器", "After assembly, browse tables and rows without a database server"},
    {"请等待当前操作完成", "Please wait for the current operation to finish"},
    {"系统检查完毕,现在可以浏览表结构和数据。", "Check complete; tables and rows can be browsed now."},
    {"正确,系统找到文件大小等于文件实际大小", "Correct: the recorded file size equals the size written"},
    {"未找到MDF文件", "No data file found"},
    {"扫描完成", "Scan complete"},
    {"无效文件", "Not a valid file"},
    {"error,打开失败", "error, cannot open"},
    {"error,无法创建文件", "error, cannot create the file"},
    {"文件打开失败", "Cannot open the file"},
    {"碎片文件打开失败", "Cannot open the page file"},
    {"系统信息文件打开失败", "Cannot open the set's information file"},
    {"已停止(stopped)", "Stopped"},
    {"不完整:", "Incomplete: "},
    {"数据文件类型选择", "Kind of data file"},
    {"数据文件(data file): ", "Data file: "},
    {"头文件(head file): ", "Head file: "},
    {"筛选(filter)", "Filter"},
    {"停止(Stop)", "Stop"},
    {"高级碎片工具(expert tools)", "Expert tools"},
    {"导出数据库(export)", "Export database"},
    {"取消导出(cancel)", "Cancel export"},
    {"深度修复", "Deep repair"},
    {"深度修复失败: ", "Deep repair failed: "},
    {"请选择扫描过的磁盘镜像", "Choose the scanned disk or image"},
    {"代码页", "Code page"},
    {"按列排序规则(auto)", "By collation (auto)"},
    {"系统不支持此代码页: ", "The system does not support the code page "},
};

}  // namespace

Language LanguageOfLocale() {
  // The variables are checked as LC_ALL, then LC_MESSAGES, then LANG, and the first one with a
  // non-empty value decides alone, so LC_ALL=C wins over LANG=zh_CN.UTF-8 and gives English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // Only the first two characters are compared, so zh_CN.UTF-8 and zh_TW both give Chinese, and
    // any other value gives English.
    if (value && *value) return std::string_view(value).substr(0, 2) == "zh" ? Language::Chinese : Language::English;
  }
  // English is also the result when no variable is set or each one is empty.
  return Language::English;
}

std::string Translate(std::string_view text, Language language) {
  if (language == Language::Chinese) return std::string(text);
  // The longest catalogue text that the text starts with; its tail stays as it is.
  std::size_t best = 0;
  // Several entries can begin the same text, as 深度修复 and 深度修复失败: do, and the longer one wins:
  // 深度修复失败: no space gives "Deep repair failed: no space", not "Deep repair" followed by the rest
  // in Chinese.
  std::string_view english;
  for (const auto& [zh, en] : kEnglish) {
    // substr stops at the text's end, so an entry longer than the text compares unequal and is
    // skipped.
    if (zh.size() > best && text.substr(0, zh.size()) == zh) {
      best = zh.size();
      english = en;
    }
  }
  // Text that no entry begins, including an empty text, comes back unchanged, so data such as
  // paths and table names passes through.
  if (best == 0) return std::string(text);
  // The tail after the match is appended as is, so 不完整:3 pages becomes "Incomplete: 3 pages".
  return std::string(english) + std::string(text.substr(best));
}

}  // namespace mdfs::ui
