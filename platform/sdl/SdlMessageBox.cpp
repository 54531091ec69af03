#include <gleamgauge/platform/sdl/SdlMessageBox.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/sdl/SdlSurface.h>

namespace gleam {

namespace {

constexpr int32_t margin = 16;
constexpr int32_t signSize = 24;
constexpr int32_t signGap = 12;
constexpr int32_t maxTextWidth = 420;
constexpr int32_t buttonWidth = 75;
constexpr int32_t buttonHeight = 23;
constexpr int32_t buttonBand = buttonHeight + 2 * 10;

struct TWindowDestroy {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

struct TLayout {
    std::vector<std::string> Lines;
    int32_t LineHeight = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    TRect Sign;
    TPoint Text;
    TRect Button;
};

// Breaks the text at its line breaks and, where a line is too wide, between words.
std::vector<std::string> wrap(TCanvas& canvas, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        std::istringstream words(paragraph);
        std::string line;
        for (std::string word; words >> word;) {
            const std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && canvas.TextWidth(longer) > maxTextWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

TLayout layOut(TCanvas& canvas, const std::string& text) {
    TLayout layout;
    layout.Lines = wrap(canvas, text);
    layout.LineHeight = std::max(1, canvas.TextHeight("Ag"));
    int32_t textWidth = 0;
    for (const std::string& line : layout.Lines) textWidth = std::max(textWidth, canvas.TextWidth(line));
    const int32_t textHeight = layout.LineHeight * int32_t(layout.Lines.size());
    const int32_t body = std::max(signSize, textHeight);
    layout.Width = std::max(margin + signSize + signGap + textWidth + margin, 240);
    layout.Height = margin + body + margin + buttonBand;
    layout.Sign = {margin, margin + (body - signSize) / 2, margin + signSize, margin + (body + signSize) / 2};
    layout.Text = {margin + signSize + signGap, margin + (body - textHeight) / 2};
    const int32_t buttonTop = layout.Height - buttonBand + (buttonBand - buttonHeight) / 2;
    layout.Button = {layout.Width - margin - buttonWidth, buttonTop, layout.Width - margin, buttonTop + buttonHeight};
    return layout;
}

// The error sign: a red disc with a white cross.
void drawSign(TCanvas& canvas, const TRect& r) {
    const double centre = (signSize - 1) / 2.0;
    for (int32_t y = 0; y < signSize; ++y) {
        for (int32_t x = 0; x < signSize; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            if (dx * dx + dy * dy > centre * centre + 1) continue;
            const bool cross = (std::abs(dx - dy) < 1.3 || std::abs(dx + dy) < 1.3) && std::abs(dx) < 5.5;
            canvas.SetPixel(r.Left + x, r.Top + y, cross ? clWhite : RGB(210, 40, 40));
        }
    }
}

void paint(TBitmap& image, const TLayout& layout, bool hovered, bool pressed) {
    TCanvas& canvas = image.Canvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWindow);
    canvas.FillRect({0, 0, layout.Width, layout.Height - buttonBand});
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect({0, layout.Height - buttonBand, layout.Width, layout.Height});

    drawSign(canvas, layout.Sign);
    canvas.Brush().SetStyle(bsClear);
    for (size_t i = 0; i < layout.Lines.size(); ++i)
        canvas.TextOut(layout.Text.X, layout.Text.Y + int32_t(i) * layout.LineHeight, layout.Lines[i]);

    // The default button, with the accent border that marks it.
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(pressed   ? MixColors(clHighlight, clWindow, 25)
                            : hovered ? MixColors(clHighlight, clWindow, 10)
                                      : clWindow);
    canvas.Pen().SetColor(clHighlight);
    canvas.Rectangle(layout.Button);
    canvas.Brush().SetStyle(bsClear);
    const TSize ok = canvas.TextExtent("OK");
    canvas.TextOut(layout.Button.Left + (buttonWidth - ok.cx) / 2, layout.Button.Top + (buttonHeight - ok.cy) / 2,
                   "OK");
}

}  // namespace

bool ShowSdlMessageBox(SDL_Window* parent, const std::string& title, const std::string& text) {
    TBitmap measure(1, 1);
    const TLayout layout = layOut(measure.Canvas(), text);

    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (parent) {
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(parent, &px, &py);
        SDL_GetWindowSize(parent, &pw, &ph);
        x = std::max(0, px + (pw - layout.Width) / 2);
        y = std::max(0, py + (ph - layout.Height) / 2);
    }
    std::unique_ptr<SDL_Window, TWindowDestroy> box(
        SDL_CreateWindow(title.c_str(), x, y, layout.Width, layout.Height, SDL_WINDOW_HIDDEN));
    if (!box) return false;
    if (parent) SDL_SetWindowModalFor(box.get(), parent);
    SDL_ShowWindow(box.get());
    SDL_RaiseWindow(box.get());
    const Uint32 id = SDL_GetWindowID(box.get());

    TBitmap image(layout.Width, layout.Height);
    bool hovered = false;
    bool pressed = false;
    bool spaceDown = false;
    auto repaint = [&] {
        paint(image, layout, hovered, pressed || spaceDown);
        PresentBitmap(box.get(), image, {0, 0, layout.Width, layout.Height});
    };
    repaint();

    std::vector<SDL_Event> handOn;
    bool done = false;
    SDL_Event event;
    while (!done && SDL_WaitEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                handOn.push_back(event);
                done = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.windowID != id) {
                    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        handOn.push_back(event);
                } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    done = true;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    repaint();
                }
                break;
            case SDL_MOUSEMOTION:
                if (event.motion.windowID == id) {
                    const bool over = layout.Button.Contains(event.motion.x, event.motion.y);
                    if (over != hovered) {
                        hovered = over;
                        repaint();
                    }
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT) {
                    const bool over = layout.Button.Contains(event.button.x, event.button.y);
                    if (event.type == SDL_MOUSEBUTTONDOWN) {
                        pressed = over;
                        repaint();
                    } else {
                        done = pressed && over;
                        pressed = false;
                        if (!done) repaint();
                    }
                }
                break;
            case SDL_KEYDOWN:
                if (event.key.windowID != id) break;
                if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER ||
                    event.key.keysym.sym == SDLK_ESCAPE) {
                    done = true;
                } else if (event.key.keysym.sym == SDLK_SPACE && !spaceDown) {
                    spaceDown = true;
                    repaint();
                }
                break;
            case SDL_KEYUP:
                if (event.key.windowID == id && event.key.keysym.sym == SDLK_SPACE && spaceDown) done = true;
                break;
            default: break;
        }
    }
    box.reset();
    for (SDL_Event& later : handOn) SDL_PushEvent(&later);
    return true;
}

}  // namespace gleam
