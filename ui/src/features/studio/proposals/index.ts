// What the Studio page mounts of Pellwick's workflow-editing proposals.
export { PROPOSAL_TEXTS, StudioProposals, type StudioProposalsProps } from "./StudioProposals";
export { NO_GRAPH_CHANGES, proposalChanges, type ProposalChanges } from "./changeSummary";
