// The click on "获取地址": check the address, fetch the page, extract the results
// into the list, optionally dump them, and select a row.

#include "app/app_state.h"
#include "app/handlers.h"
#include "app/on_debug_dump.h"
#include "app/toolkit.h"
#include "parse/fetch.h"
#include "parse/result_rows.h"
#include "parse/site.h"

namespace {

// The message for an address outside the site, with an example of a good one.
Text refusalMessage() {
    return concatTexts(
        {"您输入的视频地址不正确，请重新输入。\r\n示例：", sitePrefix, "v/66/66861.shtml  "});
}

} // namespace

void onGetAddressClicked() {
    // Address check and fetch.
    clearRows();
    appState.urlPrefix = textLeft(boxText(), int32_t(sitePrefix.size()));
    if (compareText(appState.urlPrefix, Text(sitePrefix)) != 0) {
        showError(refusalMessage());
        return;
    }
    {
        const BusyScope busy;
        appState.pageText = bytesToText(fetchPage(boxText(), appState.fetchTimeouts).body);
    }

    // Extraction.
    // Neither a pattern the engine refused nor a search it gave up is shown: the rows found
    // stand.
    PagePatterns patterns = compilePagePatterns();
    PageMatches found = searchPage(patterns, appState.pageText);
    appState.titlePattern = std::move(patterns.title);
    appState.descPattern = std::move(patterns.desc);
    appState.sizePattern = std::move(patterns.size);
    appState.mediaPattern = std::move(patterns.media);
    appState.titleMatches = std::move(found.title);
    appState.descMatches = std::move(found.desc);
    appState.sizeMatches = std::move(found.size);
    appState.mediaMatches = std::move(found.media);

    // Input that queued up during the fetch is handled here; a click among it runs
    // this whole handler nested, and the rows below then follow its rows.
    processEvents();

    // loopCounter shows the pass of the row being added, and 0 once the rows are in.
    for (ResultRow& row : resultRows(appState.pageText, appState.titleMatches, appState.descMatches,
                                     appState.sizeMatches, appState.mediaMatches)) {
        appState.loopCounter = row.pass;
        addRow(std::move(row.text));
    }
    appState.loopCounter = 0;

    writeDebugDump();
    selectRow(5);
}
