/*
 * Reads the arguments that follow the program name into a CommandLine and builds the texts for
 * help, version and a refused start. The parser walks the arguments once and returns at the first
 * help, version or bad option, so whichever of these comes first decides the result. "--stdio"
 * only sets a flag, and that flag picks the mode after the walk ends. An argument that does not
 * start with '-' is a name and is left for the window to read. Nothing after "--" is looked at.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <iterator>

#include "common/app.h"

namespace lokka {

namespace {

// The window's own switches. --self-test and --screenshot serve the tests
// and pictures for the README, so the help leaves them out.
constexpr std::string_view kWindowSwitches[] = {"--inspect", "--automation", "--self-test"};
// Kept out of the switch list because it takes a value, given either as the next argument or after
// "=".
constexpr std::string_view kScreenshot = "--screenshot";

// Only an exact match counts, so "--inspect=1" is not a window switch here.
bool isWindowSwitch(std::string_view argument) {
  return std::find(std::begin(kWindowSwitches), std::end(kWindowSwitches), argument) !=
         std::end(kWindowSwitches);
}

// Puts the argument in guillemets, as the refusal messages show it.
std::string quoted(std::string_view argument) { return "«" + std::string(argument) + "»"; }

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  bool stdio = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Everything after "--" is left unread, so "lokka -- --help" opens the window and does not
    // print help.
    if (argument == "--") {
      break;
    }
    // The first of these wins: "lokka --help --bogus" prints help, while "lokka --bogus --help" is
    // refused.
    if (argument == "--help" || argument == "-h") {
      return {CommandLine::Mode::help, {}};
    }
    if (argument == "--version") {
      return {CommandLine::Mode::version, {}};
    }
    // This only sets a flag: a later bad option still refuses the start, even after "--stdio".
    if (argument == "--stdio") {
      stdio = true;
    } else if (argument == kScreenshot) {
      // The next argument is the file name. It is skipped so that a name starting with '-' is not
      // read as an option. A value that is missing or empty is refused.
      if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
        return {CommandLine::Mode::refused, "параметру " + quoted(kScreenshot) + " нужно имя файла"};
      }
      ++i;
    } else if (argument.starts_with(std::string(kScreenshot) + "=")) {
      if (argument.size() == kScreenshot.size() + 1) {
        return {CommandLine::Mode::refused, "параметру " + quoted(kScreenshot) + " нужно имя файла"};
      }
    } else if (argument.size() > 1 && argument.front() == '-' && !isWindowSwitch(argument)) {
      if (const auto equals = argument.find('='); equals != std::string_view::npos) {
        const std::string_view name = argument.substr(0, equals);
        if (isWindowSwitch(name) || name == "--stdio") {
          return {CommandLine::Mode::refused, "параметр " + quoted(name) + " не принимает значения"};
        }
      }
      return {CommandLine::Mode::refused, "неизвестный параметр " + quoted(argument)};
    }
    // Anything else is a name: the folder the window opens.
  }
  // Reached only when the arguments held no help, version or refusal.
  return {stdio ? CommandLine::Mode::stdio : CommandLine::Mode::window, {}};
}

std::string helpText() {
  std::string text =
      "Использование:\n"
      "  lokka [--inspect] [--automation] [ПАПКА]\n"
      "                                    открыть окно Quorvel; с ПАПКОЙ — в ней\n"
      "                                    (с файлом — в его папке, файл выделен);\n"
      "                                    если окно уже открыто, папка откроется в нём\n"
      "  lokka --stdio                     движок без окна: запрос JSON в каждой строке\n"
      "                                    входа, ответ в строке выхода\n";
  text +=
      "  lokka backup list                 задания резервного копирования: id, имя,\n"
      "                                    последний запуск и его итог\n"
      "  lokka backup run ИМЯ-ИЛИ-ID       выполнить задание: ход в stderr, отчёт JSON\n"
      "                                    в stdout; код 0 — готово, 1 — с ошибками,\n"
      "                                    2 — не удалось начать или прервано\n";
  text +=
      "\n"
      "Параметры окна:\n"
      "  --inspect      разрешить инспектор страницы (правая кнопка мыши,\n"
      "                 «Inspect Element»)\n"
      "  --automation   дать WebDriver (WebKitWebDriver) управлять окном;\n"
      "                 сеанс просит browserName «lokka»\n"
      "\n"
      "Прочее:\n"
      "  -h, --help     эта справка\n"
      "  --version      версия программы\n"
      "\n"
      "Переменные окружения:\n"
      "  LOKKA_SUPPORT=ПАПКА         тестовый режим: своя папка данных, свои настройки\n"
      "                              и свои записи в связке ключей\n"
      "  LOKKA_NO_DATA_TIMEOUT=СЕК   сколько секунд ждать ответа сервера (1–86400,\n"
      "                              по умолчанию 60)\n"
      "\n"
      "Подробнее: man lokka\n";
  return text;
}

// The application name and the build's version macro, on one line.
std::string versionText() { return std::string("lokka (") + kAppName + ") " + LOKKA_VERSION + "\n"; }

// The problem line, then a hint pointing to --help.
std::string refusalText(const CommandLine& refused) {
  return "lokka: " + refused.problem + "\nСправка: lokka --help\n";
}

}  // namespace lokka
