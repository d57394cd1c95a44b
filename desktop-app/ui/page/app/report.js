// The problem report sheet, over the screen it was opened from: what went
// wrong in the person's words (typed, or spoken where the voice has worked
// on this computer before), an address for an answer, a picture of the
// window, a look at exactly what leaves the machine, and the follow-up
// where the coding agent can look into it. The application's commands make
// every text and do the sending (through the daemon); the sheet holds only
// this opening's state, made new each time it opens.
(function () {
  "use strict";
  var Page = window.Page;
  if (!Page || typeof Page.addScreen !== "function" || !Page.el) return;
  var PREVIEW_PAUSE_MS = 400;     // the preview follows typing once it pauses
  var PICTURE_SETTLE_MS = 120;    // the window redraws without the sheet
  var CLOSE_AFTER_MS = 900;
  var CLOSE_AFTER_FOLLOW_UP_MS = 2500;

  var sheet = null;
  function dialogOf() {
    if (sheet) return sheet;
    sheet = el("dialog", "dialog report-sheet");
    sheet.id = "report-sheet";
    sheet.setAttribute("aria-labelledby", "report-sheet-title");
    document.body.appendChild(sheet);
    return sheet;
  }

  // One opening: `answer` is problem_report_open's, `asked` the place it
  // was asked for, `extra.context` a context line of the opener's own and
  // `extra.opener` where the focus goes back to.
  var opening = null;
  /** @param {PageApi} page */
  function open(host, page, args) {
    drawSheet(page, obj(args && args.answer) || {}, obj(args && args.asked) || {}, obj(args && args.extra) || {});
  }
  /**
   * @param {ReportSheetReply} answer
   * @param {PageApi} page
   */
  function drawSheet(page, answer, asked, extra) {
    var dialog = dialogOf();
    if (opening) opening.end();
    var now = {
      ref: window.crypto && typeof crypto.randomUUID === "function" ? crypto.randomUUID() : String(Date.now()),
      picture: null,
      note: str(answer.note),
      offersFollowUp: answer.offers_diagnosis === true,
      opener: extra.opener || null,
      hiding: false,
      closeTimer: null,
      previewTimer: null,
      previewAsked: 0,
      clip: null,
      ended: false
    };
    opening = now;
    dialog.textContent = "";
    dialog.dir = pageDir();
    dialog.removeAttribute("data-sent");
    dialog.removeAttribute("data-picture");

    var title = el("h2", "dialog-title", tx("shell.report_sheet_title"));
    title.id = "report-sheet-title";
    dialog.appendChild(title);
    var context = el("p", "report-context", str(extra.context) || str(answer.context));
    dialog.appendChild(context);

    var text = el("textarea", "answer-box report-text");
    text.rows = 5;
    text.placeholder = tx("shell.report_placeholder");
    text.setAttribute("aria-label", tx("shell.report_placeholder"));
    var textRow = el("div", "report-text-row");
    textRow.appendChild(text);
    dialog.appendChild(textRow);
    if (answer.offers_mic === true && window.Hold) {
      var speak = button(tx("shell.ptt_hold_to_speak"), "quiet report-speak", noop);
      var heard = el("p", "report-heard");
      heard.hidden = true;
      textRow.appendChild(speak);
      textRow.appendChild(heard);
      now.clip = window.Hold.attach("clip", speak, page, {
        onState: function (state, line) {
          heard.hidden = !line || state === "words";
          heard.textContent = state === "words" ? "" : line;
        },
        // What was said joins what was typed.
        onWords: function (transcript) {
          var said = str(transcript).trim();
          if (!said || now.ended) return;
          text.value = text.value.trim() ? text.value.replace(/\s*$/, "") + " " + said : said;
          text.dispatchEvent(new Event("input"));
        }
      });
    }

    var email = el("input", "answer-line report-email");
    email.type = "email";
    email.autocomplete = "email";
    email.placeholder = tx("shell.report_email_placeholder");
    email.setAttribute("aria-label", tx("shell.report_email_placeholder"));
    dialog.appendChild(email);

    // The picture of the window, taken with the sheet out of the way.
    var pictureLabel = tickBox("report-screenshot", { label: tx("shell.report_screenshot_toggle") }, pictureChanged);
    pictureLabel.classList.add("report-picture-tick");
    var pictureTick = pictureLabel.querySelector("input");
    dialog.appendChild(pictureLabel);
    var picture = el("figure", "report-picture");
    picture.hidden = true;
    dialog.appendChild(picture);

    var followTick = null;
    if (now.offersFollowUp) {
      var followLabel = tickBox("report-follow-up", { label: tx("shell.report_diagnosis_offer") }, noop);
      followLabel.classList.add("report-follow-up");
      followTick = followLabel.querySelector("input");
      dialog.appendChild(followLabel);
      dialog.appendChild(el("p", "fine report-follow-up-note", tx("shell.report_follow_up_note")));
    }

    var note = el("p", "fine report-note", now.note);
    dialog.appendChild(note);

    // Exactly what would be sent, while the disclosure is open.
    var preview = el("details", "report-preview");
    var summary = el("summary", null, tx("shell.report_preview_disclosure"));
    preview.appendChild(summary);
    var previewBody = el("div", "report-preview-body");
    preview.appendChild(previewBody);
    dialog.appendChild(preview);
    function askPreview() {
      if (!preview.open || now.ended) return;
      var asking = ++now.previewAsked;
      page.invoke("problem_report_preview", { description: text.value ? text.value : null }).then(function (shown) {
        if (asking !== now.previewAsked || now.ended) return;
        drawPreview(previewBody, shown || {});
      }, function (error) {
        if (asking !== now.previewAsked || now.ended) return;
        previewBody.textContent = "";
        previewBody.appendChild(el("p", "report-preview-failed", tx("shell.report_preview_unavailable")));
        previewBody.appendChild(el("p", "fine", page.errorText(error)));
      });
    }
    preview.addEventListener("toggle", function () {
      summary.textContent = tx(preview.open ? "shell.report_preview_hide" : "shell.report_preview_disclosure");
      if (preview.open) askPreview();
      else { now.previewAsked++; previewBody.textContent = ""; }
    });
    text.addEventListener("input", function () {
      clearTimeout(now.previewTimer);
      if (preview.open) now.previewTimer = setTimeout(askPreview, PREVIEW_PAUSE_MS);
    });

    var said = el("p", "report-said");
    said.setAttribute("role", "status");
    said.setAttribute("aria-live", "polite");
    said.hidden = true;
    dialog.appendChild(said);
    function say(line, tone) {
      said.hidden = !line;
      said.textContent = line || "";
      said.className = "report-said" + (tone ? " " + tone : "");
      said.dir = "auto";
      if (line && said.scrollIntoView) said.scrollIntoView({ block: "nearest" });
    }

    function pictureChanged(ticked) {
      if (!ticked) {
        now.picture = null;
        picture.hidden = true;
        picture.textContent = "";
        note.textContent = now.note;
        dialog.removeAttribute("data-picture");
        return;
      }
      takePicture(now, dialog, page).then(function (shot) {
        // Unticked while it was taken: nothing is kept.
        if (!now.ended && pictureTick.checked) showPicture(obj(shot) || {});
      }, function (error) {
        if (now.ended) return;
        picture.textContent = "";
        picture.appendChild(el("p", "report-picture-line", page.errorText(error)));
        picture.hidden = false;
        dialog.setAttribute("data-picture", "capture_failed");
      }).then(function () { if (!now.ended) pictureTick.focus(); });
    }
    // The picture taken, or the line that says why there is none.
    /** @param {ReportScreenshotReply} shot */
    function showPicture(shot) {
      picture.textContent = "";
      picture.appendChild(el("figcaption", null, tx("shell.report_screenshot_heading")));
      var taken = shot.state === "attached" && typeof shot.jpeg_base64 === "string" && shot.jpeg_base64;
      if (taken) {
        now.picture = shot.jpeg_base64;
        var img = el("img");
        img.src = "data:image/jpeg;base64," + shot.jpeg_base64;
        img.alt = tx("shell.report_screenshot_heading");
        picture.appendChild(img);
      } else {
        now.picture = null;
        picture.appendChild(el("p", "report-picture-line", str(shot.line)));
      }
      picture.hidden = false;
      if (shot.note) note.textContent = shot.note;
      dialog.setAttribute("data-picture", taken ? "attached" : str(shot.state) || "capture_failed");
    }

    var actions = el("div", "dialog-actions");
    var notNow = button(tx("shell.report_not_now"), "quiet report-not-now", function () { dialog.close(); });
    var send = button(tx("shell.card_send"), "primary report-send", function () {
      if (send.disabled) return;
      var followUp = !!(followTick && followTick.checked);
      send.disabled = true;
      send.textContent = tx("shell.report_sending");
      say("");
      page.invoke("problem_report_submit", {
        description: text.value,
        email: email.value.trim() ? email.value : null,
        place: str(asked.place) || null,
        period: str(asked.period) || null,
        screenshot: now.picture,
        reportRef: now.ref,
        locale: systemLocale(),
        followUpOffered: now.offersFollowUp,
        followUp: followUp
      }).then(/** @param {ReportSentReply} sent */ function (sent) {
        if (now.ended) return;
        send.textContent = tx("shell.card_send");
        say(str(sent && sent.message), "ok");
        dialog.setAttribute("data-sent", "true");
        now.closeTimer = setTimeout(function () { if (!now.ended) dialog.close(); },
                                    followUp ? CLOSE_AFTER_FOLLOW_UP_MS : CLOSE_AFTER_MS);
      }, function (error) {
        if (now.ended) return;
        send.disabled = false;
        send.textContent = tx("shell.card_send");
        say(page.errorText(error), "warn");
        dialog.setAttribute("data-sent", "refused");
      });
    });
    actions.appendChild(notNow);
    actions.appendChild(send);
    dialog.appendChild(actions);

    now.end = function () {
      if (now.ended) return;
      now.ended = true;
      clearTimeout(now.closeTimer);
      clearTimeout(now.previewTimer);
      if (now.clip && typeof now.clip.cancel === "function") now.clip.cancel();
      if (opening === now) opening = null;
    };
    // Escape is the dialog's own cancel; any close ends the opening and
    // hands the focus back to what opened it, unless the sheet only
    // stepped aside for the picture.
    dialog.onclose = function () {
      if (now.hiding) return;
      now.end();
      var back = stillShown(now.opener);
      if (back && typeof back.focus === "function") back.focus();
    };
    if (!dialog.open) dialog.showModal();
    text.focus();
  }

  // The opener, or where a screen that redrew meanwhile (the setup screen
  // does every few seconds) now shows it: the element of the same kind,
  // class and words.
  function stillShown(opener) {
    if (!opener || opener.isConnected) return opener;
    return Array.prototype.find.call(document.querySelectorAll(opener.tagName), function (node) {
      return node.className === opener.className && node.textContent === opener.textContent;
    }) || null;
  }

  // The picture: the sheet steps aside, the window draws itself without it
  // (two frames and a little time), the window is taken, the sheet returns.
  /** @param {PageApi} page */
  function takePicture(now, dialog, page) {
    now.hiding = true;
    dialog.close();
    return new Promise(function (resolve) {
      requestAnimationFrame(function () { requestAnimationFrame(function () { setTimeout(resolve, PICTURE_SETTLE_MS); }); });
    }).then(function () {
      return page.invoke("problem_report_screenshot", { locale: systemLocale() });
    }).then(function (shot) {
      back();
      return shot;
    }, function (error) {
      back();
      throw error;
    });
    function back() {
      now.hiding = false;
      if (!now.ended && !dialog.open) dialog.showModal();
    }
  }

  // The preview: its lead, the plain-words list of what the bundle holds,
  // and the bundle itself as it would leave.
  /** @param {ReportPreviewReply} shown */
  function drawPreview(into, shown) {
    into.textContent = "";
    into.appendChild(el("p", "report-preview-lead", tx("shell.report_preview_lead")));
    var items = el("ul", "report-preview-items");
    list(shown.items).forEach(function (item) {
      var li = el("li");
      li.appendChild(el("span", "report-item-what", str(item && item.what)));
      if (item && typeof item.detail === "string" && item.detail) li.appendChild(el("span", "report-item-detail", item.detail));
      items.appendChild(li);
    });
    if (items.childNodes.length) into.appendChild(items);
    var pre = el("pre", "report-preview-text", str(shown.text));
    pre.dir = "ltr";
    into.appendChild(pre);
  }

  Page.addScreen("sheet/problem-report", null, open);
})();
