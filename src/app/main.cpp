// Korvelin: watches Amazon prices in nine countries and raises alerts.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "app/main_window.h"
#include "app/pumped_wait.h"
#include "app/qt_chinese.h"
#include "app/single_instance.h"
#include "app/text_convert.h"
#include "common/core_dumps.h"
#include "common/utilities.h"
#include "net/page_fetcher.h"
#include "products/product_store.h"

int main(int argc, char** argv) {
  korvelin::DisableCoreDumps();
  korvelin::KeepLargeBuffersApart();
  // --help and --version answer on standard output, without a display.
  if (const auto code = korvelin::AnswerInfoArguments(argc, argv, stdout)) return *code;
  // --headless and --status run without a display.
  std::string fault;
  const std::optional<korvelin::ServiceArguments> service =
      korvelin::ReadServiceArguments(argc, argv, &fault);
  if (!fault.empty()) {
    std::fprintf(stderr, "korvelin: %s\n", fault.c_str());
    return 1;
  }
  korvelin::InitHttp();
  if (service && service->status) return korvelin::AskStatus(*service);
  if (service && service->headless) return korvelin::RunHeadless(*service);
  QApplication application(argc, argv);
  // The window hides to the tray and message boxes come and go; only the shutdown steps end
  // the program.
  QApplication::setQuitOnLastWindowClosed(false);
  korvelin::SetPumpedDelayHook(korvelin::PumpedWait);
  korvelin::InstallQtChinese(application);

  // One program per list: a second start brings the running window to the front and ends
  // before it makes a window or reads the list.
  // The lock is named after the list's folder (UTF-8 path bytes, as the file system has them).
  const std::string listFolder = korvelin::ListDirectory();
  korvelin::SingleInstance instance(korvelin::PathToQString(listFolder));
  if (!instance.Claim()) {
    // A service that watches the list without a window is not brought to the front: the
    // window says so and ends, so the two never watch and save the same list.
    if (instance.RunningKind() == "headless") {
      QMessageBox box(QMessageBox::NoIcon, QStringLiteral("信息："),
                      QStringLiteral("这个产品列表正在由后台服务（korvelin --headless）监控，"
                                     "窗口不再打开。\n查看状态：korvelin --status"),
                      QMessageBox::Ok);
      box.exec();
      return 1;
    }
    return 0;
  }

  korvelin::App app;
  QObject::connect(&instance, &korvelin::SingleInstance::ActivationRequested, &app.Window(),
                   &korvelin::MainWindow::ShowMainWindow);
  QObject::connect(&app, &korvelin::App::ShutdownFinished, &application, &QApplication::quit,
                   Qt::QueuedConnection);
  app.Start(listFolder);
  app.Window().show();
  const int code = application.exec();
  instance.Release();
  // The process ends at once: detached check, mail and alarm threads may still be running,
  // and they must not meet static objects (the cookie store, the code page tables) being
  // destroyed under them, so no destructors run from here. The list was saved after its
  // last change; nothing else is kept.
  std::fflush(nullptr);
  std::_Exit(code);
}
