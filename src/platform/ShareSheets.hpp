#pragma once
// The platform's sharing sheets: the Twitter sheet, the social sheet of a service
// ("facebook") and the mail composer.
//
// The desktop has no sheets of its own, so each becomes a web address opened in the
// system's browser (Browser: web and mail schemes only):
//   Twitter   https://twitter.com/intent/tweet?text=<message>&url=<link>
//   Facebook  https://www.facebook.com/sharer/sharer.php?u=<link>&quote=<message>
//   mail      mailto:<recipient>?subject=<subject>&body=<body>
// Every parameter is percent-encoded as UTF-8 (only letters, digits and "-._~" stay as
// they are), blanks as %20 and each line break as %0D%0A; an empty link is left out.
// The web pages cannot take a picture from this machine, so the image is left out.
// A web page cannot tell the game whether the post went out: a sheet reports "not
// sent" at the frame after it opened (a test may answer otherwise).
//
// Every call is reported to the platform's call observer as service "share" with the
// operation ("twitter", "social", "mail") and its texts (the trace keeps them: they
// are the game's own share texts, never an account value); the image only as a file
// name.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kovira::platform {

class Platform;

/// One sheet the game asked for.
struct ShareRequest {
    std::string operation;  ///< "twitter", "social", "mail"
    std::string service;    ///< "twitter", "facebook", or "mail"
    std::string message;    ///< the post's text, or the mail's body
    std::string link;       ///< the attached link ("" for mail)
    std::string image;      ///< the image file offered (left out on the desktop)
    std::string subject;    ///< mail only
    std::string recipient;  ///< mail only
    std::string address;    ///< the address handed to the browser
};

class ShareSheets {
  public:
    explicit ShareSheets(Platform& platform);

    /// Hears whether the post was sent once the sheet has closed.
    using Listener = std::function<void(bool sent)>;

    /// The Twitter sheet with a message, a link and an image; `listener` hears the outcome.
    void twitter(const std::string& message, const std::string& link, const std::string& image,
                 Listener listener = {});
    /// The social sheet of `service` ("facebook") with a message, a link and an image.
    void social(const std::string& service, const std::string& message, const std::string& link,
                const std::string& image, Listener listener = {});
    /// The mail composer with a recipient ("" for none), a subject and a body.
    void mail(const std::string& recipient, const std::string& subject, const std::string& body);

    /// The addresses of the sheets (what the browser is given).
    static std::string tweetAddress(const std::string& message, const std::string& link);
    static std::string facebookAddress(const std::string& message, const std::string& link);
    static std::string mailAddress(const std::string& recipient, const std::string& subject,
                                   const std::string& body);
    /// Percent-encoding of one parameter (see the file comment).
    static std::string encode(const std::string& text);

    /// Lets a test decide what a sheet reports: true (sent), false (not sent), or
    /// nothing (the sheet stays up and never reports). Without one, "not sent".
    using Outcome = std::function<std::optional<bool>(const ShareRequest&)>;
    void setOutcome(Outcome outcome) { outcome_ = std::move(outcome); }
    /// Every sheet opened so far.
    const std::vector<ShareRequest>& requests() const { return requests_; }

  private:
    void open(ShareRequest request, Listener listener);

    Platform& platform_;
    Outcome outcome_;
    std::vector<ShareRequest> requests_;
};

}  // namespace kovira::platform
