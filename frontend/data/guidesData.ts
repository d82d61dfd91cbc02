// The six guide sessions seeded into a fresh database, and their shape. Fixed
// data: the ids, texts, positions and colours here are what users see on first
// start and what "Restore guide sessions" brings back, so edit them only together
// with the guide version.

export interface GuideAtom {
  n: number
  parent: number | null
  x: number
  y: number
  title: string
  body: string
  color?: string
  cluster?: true
}

export interface GuideLink {
  n: number
  from: number
  to: number
  note?: string
}

export interface GuideSession {
  no: number
  id: string
  title: string
  subtitle: string
  atoms: GuideAtom[]
  links: GuideLink[]
}

export const GUIDE_SESSIONS: readonly GuideSession[] = [
  {
    no: 1,
    id: "guide-welcome",
    title: "Guide · Welcome to Kavri",
    subtitle: "Start here",
    atoms: [
      {
        n: 1, parent: null, x: 620, y: 260,
        title: "Welcome to Kavri",
        body: "This is an atom. Click it to open its popup, click × to close it. Kavri turns text into a map of atoms you navigate instead of scrolling. Six Guide sessions walk you through everything — open the session list with ≡ (top left).",
      },
      {
        n: 2, parent: 1, x: 310, y: 40,
        title: "One atom, one concept",
        body: "Each atom holds a single idea: a short title and a body. Lines connect parents to children, so the map shows how ideas depend on each other.",
      },
      {
        n: 3, parent: 1, x: 620, y: 40,
        title: "Move around",
        body: "Drag empty space to pan. Scroll to zoom toward the cursor. Double-click empty space, or press ⊡ (top right), to fit everything in view. ⤢ switches to fullscreen.",
      },
      {
        n: 4, parent: 1, x: 930, y: 40,
        title: "Move atoms",
        body: "Drag an atom to move it. Shift+drag moves it together with all its descendants. Positions are saved with the session.",
      },
      {
        n: 5, parent: 1, x: 155, y: 480,
        title: "Focus with Head",
        body: "Open an atom and press ◇ Set head: only that atom and its subtree stay on the canvas, with the path from the root shown above. Press ↩ to return to the full map.",
      },
      {
        n: 6, parent: 1, x: 465, y: 480,
        title: "Fold branches",
        body: "Atoms with children show › in their header. Click it to fold or unfold the branch — nothing is lost.",
      },
      {
        n: 7, parent: 1, x: 775, y: 480,
        title: "Undo anything",
        body: "Ctrl+Z undoes, Ctrl+Shift+Z (or Ctrl+Y) redoes, up to 50 steps. Press F1 at any time for the full list of commands.",
      },
      {
        n: 8, parent: 1, x: 1085, y: 480,
        title: "Where to go next",
        body: "Continue with Shape your map, then Colors & clusters, Skia, Getting atoms in and Beyond the canvas. The guides are yours to edit or delete: Settings › General › Restore guide sessions brings them back.",
      },
      {
        n: 9, parent: 5, x: 155, y: 660,
        title: "Try Head here",
        body: "Exercise: open this atom and press ◇ Set head. Its path — Welcome to Kavri › Focus with Head — appears above, everything else steps aside.",
      },
      {
        n: 10, parent: 6, x: 465, y: 660,
        title: "Fold me",
        body: "Exercise: click › on Fold branches, just above. This atom disappears; click › again to bring it back.",
      },
    ],
    links: [],
  },
  {
    no: 2,
    id: "guide-shape",
    title: "Guide · Shape your map",
    subtitle: "Edit, insert, delete, copy — with exercises",
    atoms: [
      {
        n: 1, parent: null, x: 700, y: 40,
        title: "Shape your map",
        body: "Every atom can be edited, restructured, copied or deleted. The atoms marked Exercise are meant to be changed — try them freely.",
      },
      {
        n: 2, parent: 1, x: 80, y: 220,
        title: "Edit",
        body: "Open an atom and press Edit to change its title and body in place. ⤢ opens the editor fullscreen for long text. Enter in the title saves, Esc cancels.",
      },
      {
        n: 3, parent: 1, x: 390, y: 220,
        title: "Insert",
        body: "Insert adds a blank atom. ↑ Above puts it between this atom and its parent. ↓ Child starts a new branch. ⊥ Intercalate slips it between this atom and all its children.",
      },
      {
        n: 4, parent: 1, x: 700, y: 220,
        title: "Delete",
        body: "Delete asks what to do with the children. ↑ Keep chain removes only this atom and moves its children up one level. ✕ Delete all removes the whole branch. Kavri never deletes anything on its own.",
      },
      {
        n: 5, parent: 1, x: 1010, y: 220,
        title: "Copy & paste",
        body: "✂ Copy puts an atom and its whole subtree in the clipboard tray. Paste drops it at the canvas center; ↳ lets you click the atom it should go under. It works across sessions too.",
      },
      {
        n: 6, parent: 1, x: 1320, y: 220,
        title: "Relevant",
        body: "○ Relevant highlights an atom with a border, to flag key points while you read. The mark is saved with the atom; press it again to remove it.",
      },
      {
        n: 7, parent: 2, x: 80, y: 400,
        title: "Rename me",
        body: "Exercise: open this atom, press Edit and give it a new title and body.",
      },
      {
        n: 8, parent: 3, x: 390, y: 400,
        title: "Sibling A",
        body: "Exercise: open Insert (the parent) and choose Insert › ⊥ Intercalate. A new atom slides in between it and both siblings.",
      },
      {
        n: 9, parent: 3, x: 390, y: 560,
        title: "Sibling B",
        body: "Exercise: open this atom and choose Insert › ↓ Child to grow a new branch from here.",
      },
      {
        n: 10, parent: 4, x: 700, y: 400,
        title: "Middle link",
        body: "Exercise: delete this atom choosing ↑ Keep chain. Its child moves up and stays attached to Delete.",
      },
      {
        n: 11, parent: 10, x: 700, y: 560,
        title: "Survivor",
        body: "This atom survives when its parent is deleted with Keep chain.",
      },
      {
        n: 12, parent: 5, x: 1010, y: 400,
        title: "Copy me",
        body: "Exercise: open this atom and press ✂ Copy, then Paste it here or in another session.",
      },
      {
        n: 13, parent: 12, x: 1010, y: 560,
        title: "Comes along",
        body: "When Copy me is copied, this child travels with it: the whole subtree is pasted.",
      },
    ],
    links: [],
  },
  {
    no: 3,
    id: "guide-colors",
    title: "Guide · Colors & clusters",
    subtitle: "Chromatic branches and the cluster layout",
    atoms: [
      {
        n: 1, parent: null, x: 760, y: 40, cluster: true,
        title: "Colors & clusters",
        body: "Color groups ideas at a glance; the cluster layout fans a branch out around its parent. This whole session is an example of both.",
      },
      {
        n: 2, parent: 1, x: 60, y: 170, color: "#7a1a1a",
        title: "Pick a color",
        body: "Open an atom and press ◉ Colors. Six tones are available; ✕ removes the color.",
      },
      {
        n: 3, parent: 1, x: 340, y: 170, color: "#1b3464",
        title: "Propagate",
        body: "In the palette, ↓ spreads the atom's color to all its descendants, fading one step per level.",
      },
      {
        n: 4, parent: 1, x: 620, y: 170, color: "#b85c38",
        title: "Read by color",
        body: "Give each main branch its own color: related atoms stay recognisable even when you move them far apart.",
      },
      {
        n: 5, parent: 1, x: 900, y: 170, color: "#25d366",
        title: "Cluster layout",
        body: "Atoms with children show a layout toggle next to ›. | stacks the children in a column; the fan icon spreads them side by side, like this session's root.",
      },
      {
        n: 6, parent: 1, x: 1180, y: 170, color: "#c8861a",
        title: "Cluster is saved",
        body: "The layout is stored with the atom: a fanned branch is still fanned the next time you open the session.",
      },
      {
        n: 7, parent: 1, x: 1460, y: 170, color: "#2b7fd4",
        title: "Clear a color",
        body: "Pick ✕ in the palette to remove the color from one atom. ↓ on an atom without color clears its whole branch.",
      },
      {
        n: 8, parent: 2, x: 60, y: 340, color: "rgba(122,26,26,0.72)",
        title: "Colors are saved",
        body: "Color is stored with the atom: it survives restarts, undo and redo, export and import.",
      },
      {
        n: 9, parent: 3, x: 340, y: 340, color: "rgba(27,52,100,0.72)",
        title: "One level down",
        body: "Children get the color at 72% strength…",
      },
      {
        n: 10, parent: 9, x: 340, y: 500, color: "rgba(27,52,100,0.52)",
        title: "Two levels down",
        body: "…grandchildren at 52%, and so on down to a faint trace.",
      },
      {
        n: 11, parent: 4, x: 620, y: 340, color: "#2b7fd4",
        title: "Mix freely",
        body: "This atom sits in the terracotta branch but has its own color: any atom can override what it inherited.",
      },
      {
        n: 12, parent: 5, x: 900, y: 340, color: "rgba(37,211,102,0.72)",
        title: "Column is the default",
        body: "New children arrive stacked in a column under their parent. Switch to cluster when a branch reads better side by side.",
      },
      {
        n: 13, parent: 6, x: 1180, y: 340, color: "rgba(200,134,26,0.72)",
        title: "Try it",
        body: "Exercise: press the layout toggle on Colors & clusters, the root. Its six branches fold into a column. Ctrl+Z brings the fan back.",
      },
      {
        n: 14, parent: 7, x: 1460, y: 340, color: "rgba(43,127,212,0.72)",
        title: "Clear this branch",
        body: "Exercise: open Clear a color, pick ✕ in the palette, then press ↓. The whole branch loses its color; Ctrl+Z restores it.",
      },
    ],
    links: [],
  },
  {
    no: 4,
    id: "guide-skia",
    title: "Guide · Skia — cross links",
    subtitle: "Connections across branches",
    atoms: [
      {
        n: 1, parent: null, x: 760, y: 40,
        title: "Skia",
        body: "Parent–child bonds form a tree. Skia adds cross-links: connections between any two atoms, even on different branches. Press SKIA (top right) to see the links in this session.",
      },
      {
        n: 2, parent: 1, x: 300, y: 220,
        title: "How it works",
        body: "Four steps: turn the layer on, link two atoms, annotate the link, keep it.",
      },
      {
        n: 3, parent: 2, x: 300, y: 380,
        title: "Turn it on",
        body: "Press SKIA (top right). Cross-links appear as dashed lines; press it again to hide them.",
      },
      {
        n: 4, parent: 2, x: 300, y: 530,
        title: "Create a link",
        body: "With SKIA on, click a first atom — it becomes the source — then click a second one. Click the source again, or empty space, to cancel.",
      },
      {
        n: 5, parent: 2, x: 300, y: 680,
        title: "Link notes",
        body: "Every link has a dot at its midpoint. Click it to read or edit the link's note, or to delete the link.",
      },
      {
        n: 6, parent: 2, x: 300, y: 830,
        title: "Links are saved",
        body: "Links are stored with the session and included in .kavri.json exports. Deleting an atom also removes its links.",
      },
      {
        n: 7, parent: 1, x: 1150, y: 220,
        title: "Example: learning a language",
        body: "Three branches — vocabulary, grammar, practice — with Skia links showing where they meet. Turn SKIA on to see them.",
      },
      {
        n: 8, parent: 7, x: 840, y: 380,
        title: "Vocabulary",
        body: "The words you need.",
      },
      {
        n: 9, parent: 7, x: 1150, y: 380,
        title: "Grammar",
        body: "How words fit together.",
      },
      {
        n: 10, parent: 7, x: 1460, y: 380,
        title: "Practice",
        body: "Where knowledge becomes habit.",
      },
      {
        n: 11, parent: 8, x: 840, y: 540,
        title: "Flashcards",
        body: "Short daily reviews of new words.",
      },
      {
        n: 12, parent: 8, x: 840, y: 690,
        title: "Word families",
        body: "Learn related words together: act, action, active.",
      },
      {
        n: 13, parent: 9, x: 1150, y: 540,
        title: "Verb tenses",
        body: "Past, present and future forms.",
      },
      {
        n: 14, parent: 9, x: 1150, y: 690,
        title: "Word order",
        body: "Where subject, verb and object go.",
      },
      {
        n: 15, parent: 10, x: 1460, y: 540,
        title: "Daily conversation",
        body: "Ten minutes of speaking every day.",
      },
      {
        n: 16, parent: 10, x: 1460, y: 690,
        title: "Writing a diary",
        body: "A few lines each evening about the day.",
      },
    ],
    links: [
      { n: 1, from: 11, to: 15, note: "Use new words in conversation the same day you learn them." },
      { n: 2, from: 13, to: 16, note: "A diary entry is the easiest place to practice past tenses." },
      { n: 3, from: 12, to: 14 },
    ],
  },
  {
    no: 5,
    id: "guide-input",
    title: "Guide · Getting atoms in",
    subtitle: "Questions, web pages, deeper parsing",
    atoms: [
      {
        n: 1, parent: null, x: 770, y: 40,
        title: "Getting atoms in",
        body: "Atoms come from three sources: your questions to an AI model, web pages imported with the Chrome extension, and deeper parsing of atoms you already have.",
      },
      {
        n: 2, parent: 1, x: 140, y: 220,
        title: "Ask a question",
        body: "Start a new session with + (top left) and type in the input bar at the bottom. The answer is split into atoms following its headings and bullets. Shift+Enter adds a new line.",
      },
      {
        n: 3, parent: 1, x: 560, y: 220,
        title: "Import a web page",
        body: "Install the Kavri extension for Chrome, open any article and click the extension icon. Kavri receives the page and asks how to import it.",
      },
      {
        n: 4, parent: 1, x: 980, y: 220,
        title: "Go deeper",
        body: "+ in an atom's header appears when the atom still holds unexpanded content: it splits it into child atoms. Depending on how the session was created it uses the text's own structure (no AI) or the parser model.",
      },
      {
        n: 5, parent: 1, x: 1400, y: 220,
        title: "Media",
        body: "Turn on media in the header to see the images, videos, audio, documents and links found in imported pages, right inside their atoms.",
      },
      {
        n: 6, parent: 2, x: 140, y: 380,
        title: "Follow-up questions",
        body: "Questions in the same session share context with the previous ones (the last 20 messages), so you can keep drilling down.",
      },
      {
        n: 7, parent: 3, x: 560, y: 380,
        title: "Syntactic",
        body: "Builds atoms from the page's own structure — headings, sections, lists. No AI, no tokens.",
      },
      {
        n: 8, parent: 3, x: 560, y: 530,
        title: "Semantic",
        body: "An AI model groups the content by meaning, even when the page has no clear structure.",
      },
      {
        n: 9, parent: 3, x: 560, y: 680,
        title: "Noise",
        body: "Pages and answers carry filler: greetings, calls to action, sign-offs. Kavri filters it out unless you tick include noise when importing. Settings › General sets the default and the precision.",
      },
      {
        n: 10, parent: 4, x: 980, y: 380,
        title: "DeepSearch",
        body: "⊕ DeepSearch in the popup asks the parser model to dig into the atom, using its parent chain as context, and adds the findings as child atoms. It uses AI tokens.",
      },
      {
        n: 11, parent: 4, x: 980, y: 530,
        title: "Structure not detected",
        body: "A ~ badge means the parser found no structure. Open the atom to retry with a more capable model, or keep it as it is.",
      },
    ],
    links: [],
  },
  {
    no: 6,
    id: "guide-beyond",
    title: "Guide · Beyond the canvas",
    subtitle: "Session tools and settings",
    atoms: [
      {
        n: 1, parent: null, x: 770, y: 40,
        title: "Beyond the canvas",
        body: "Tools that work on the whole session, and the settings that shape Kavri.",
      },
      {
        n: 2, parent: 1, x: 350, y: 220,
        title: "Session tools",
        body: "Analyze, export, organize and back up your sessions.",
      },
      {
        n: 3, parent: 1, x: 1190, y: 220,
        title: "Settings",
        body: "Open ⚙ in the header.",
      },
      {
        n: 4, parent: 2, x: 350, y: 380,
        title: "Analyze",
        body: "⌕ (top right) asks the AI a question about the entire session. The token estimate is shown before you send, and the answer can be kept as a new atom.",
      },
      {
        n: 5, parent: 2, x: 350, y: 530,
        title: "Export a document",
        body: "⤓ (top right) turns the session into a document: DOCX to keep editing, PDF to share.",
      },
      {
        n: 6, parent: 2, x: 350, y: 680,
        title: "Session list",
        body: "≡ opens the session list: switch sessions, ☆ pin one to keep it on top, ✎ rename, ⓘ view its details, delete it.",
      },
      {
        n: 7, parent: 2, x: 350, y: 830,
        title: "Backup & share",
        body: "From the session list, export a session as a .kavri.json file with its atoms, colors, positions and Skia links. Import brings it back on any machine.",
      },
      {
        n: 8, parent: 3, x: 1190, y: 380,
        title: "Models",
        body: "API keys for Claude, OpenAI and Google, or a local model through Ollama. The chat model and the parser model are chosen separately.",
      },
      {
        n: 9, parent: 3, x: 1190, y: 530,
        title: "Token budget",
        body: "Set a token budget per session: Kavri warns you at 80%. The Usage tab shows the tokens spent in this session and overall.",
      },
      {
        n: 10, parent: 3, x: 1190, y: 680,
        title: "Make it yours",
        body: "Layout tab: light or dark theme, button labels, description preview, media, touch mode.",
      },
      {
        n: 11, parent: 3, x: 1190, y: 830,
        title: "Help",
        body: "Press F1 at any time for the full list of commands and shortcuts.",
      },
    ],
    links: [],
  },
]
