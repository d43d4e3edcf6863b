pragma ComponentBehavior: Bound
import LumoraKiv

// A document's Markdown body, rendered in C++ as one selectable rich text (every run escaped,
// links only for http, https and mailto, no image). The host decides what a link click does.
KivInlineMarkdownText {
    id: root

    objectName: "markdownBody"
    color: KivTheme.ink
    font.pixelSize: 13
}
