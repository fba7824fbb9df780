#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("spectrum-client"));
    // The application view does not exist yet; say so rather than open an empty window.
    std::fputs("spectrum-client: there is nothing to show yet; the application view has not been "
               "built.\n",
               stderr);
    return 1;
}
